// Reference streams from zlib's deflate, and sample data to feed it.
#pragma once

#include <zlib.h>

#include <random>
#include <string>

#include "tests/decode/inflate_harness.h"

struct DeflateSetting {
    const char* name;
    int level;
    int strategy;
};

// A raw deflate stream (no zlib wrapper) of `data`, optionally primed with
// a preset dictionary, which lets its distances reach before its start.
inline Bytes RawDeflate(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY,
                        const Bytes& dictionary = Bytes()) {
    z_stream z = {};
    deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy);
    if (!dictionary.empty()) deflateSetDictionary(&z, dictionary.data(), (uInt)dictionary.size());
    Bytes out(deflateBound(&z, (uLong)data.size()) + 64);
    z.next_in = (Bytef*)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's inflate of a raw stream into at most `capacity` bytes, primed like
// a fresh window with 32768 zero bytes: 0 when the last block ends, 1 when
// the input ends first, 2 on a data error.
inline int ZlibFromZeroWindow(const Bytes& stream, size_t capacity, Bytes* output) {
    z_stream z = {};
    inflateInit2(&z, -15);
    Bytes zeros(32768, 0);
    inflateSetDictionary(&z, zeros.data(), (uInt)zeros.size());
    output->assign(capacity, 0);
    z.next_in = (Bytef*)stream.data();
    z.avail_in = (uInt)stream.size();
    z.next_out = output->data();
    z.avail_out = (uInt)output->size();
    int status = inflate(&z, Z_FINISH);
    output->resize(z.total_out);
    inflateEnd(&z);
    return status == Z_STREAM_END ? 0 : status == Z_BUF_ERROR ? 1 : 2;
}

// Sample data of a few kinds, the same for the same seed.
enum class SampleKind { Text, Binary, Random, Runs };

inline Bytes MakeSample(SampleKind kind, size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes data;
    data.reserve(size);
    static const char* kWords[] = {"the", "window", "of", "a", "decoder", "holds", "32768", "bytes",
                                   "and", "every", "match", "copies", "from", "it", "archive", "entry"};
    while (data.size() < size) {
        switch (kind) {
        case SampleKind::Text: {
            std::string word = kWords[rng() % 16];
            word += (rng() % 11 == 0) ? ".\n" : " ";
            data.insert(data.end(), word.begin(), word.end());
            break;
        }
        case SampleKind::Binary: {
            // Records of small counters and a few noisy bytes.
            uint32_t n = (uint32_t)data.size() / 16;
            uint8_t record[16] = {(uint8_t)n, (uint8_t)(n >> 8), 0, 0, 0x7F, 0x45, (uint8_t)(rng() % 4)};
            for (int i = 8; i < 16; i++) record[i] = (uint8_t)(rng() % 3 == 0 ? rng() : i);
            data.insert(data.end(), record, record + 16);
            break;
        }
        case SampleKind::Random:
            data.push_back((uint8_t)rng());
            break;
        case SampleKind::Runs: {
            size_t run = 1 + rng() % 600;
            uint8_t b = (uint8_t)(rng() % 4);
            data.insert(data.end(), run, b);
            break;
        }
        }
    }
    data.resize(size);
    return data;
}
