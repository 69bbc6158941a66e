#include "tests/decode/lzma_harness.h"

#include <lzma.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>

const char* LzmaVariantName(LzmaVariant variant) { return variant == LzmaVariant::Fast ? "fast" : "small"; }

LzmaOutcome DecodeOurs(const LzmaEntry& entry, const Bytes& stream, size_t piece, LzmaVariant variant) {
    auto start = variant == LzmaVariant::Fast ? LzmaStart : LzmaStartSmall;
    auto decode = variant == LzmaVariant::Fast ? LzmaDecode : LzmaDecodeSmall;
    LzmaOutcome outcome;
    LzmaProperties properties;
    int r = LzmaReadProperties(entry.properties, &properties);
    if (r != LZMA_DEC_OK) {
        outcome.result = r;
        return outcome;
    }
    std::unique_ptr<LzmaDecoder> d(new LzmaDecoder);
    uint32_t windowSize = LzmaWindowSize(&properties, entry.size);
    std::unique_ptr<uint8_t[]> window(new uint8_t[windowSize]);
    memset(window.get(), 0xA5, windowSize);  // no byte of an earlier stream may show through as zeros
    r = start(d.get(), &properties, entry.size, entry.endMarker, window.get(), windowSize);
    if (r != LZMA_DEC_OK) {
        outcome.result = r;
        return outcome;
    }
    if (piece == 0) piece = std::max<size_t>(stream.size(), 1);
    size_t handed = 0;
    std::unique_ptr<uint8_t[]> block;
    auto handOver = [&] {
        size_t n = std::min(piece, stream.size() - handed);
        block.reset(new uint8_t[n ? n : 1]);
        if (n) memcpy(block.get(), stream.data() + handed, n);
        handed += n;
        d->next = block.get();
        d->end = block.get() + n;
        d->lastPiece = handed == stream.size();
    };
    handOver();
    for (long calls = 0;; calls++) {
        r = decode(d.get());
        if (r <= LZMA_DEC_DONE) {
            if (d->outStart > d->outPos || d->outPos > windowSize) abort();
            outcome.output.insert(outcome.output.end(), window.get() + d->outStart, window.get() + d->outPos);
        }
        if (r == LZMA_DEC_OK) continue;
        if (r == LZMA_DEC_NEED_INPUT) {
            if (d->next != d->end || d->lastPiece || calls > 100000000) abort();  // the decoder must not stall
            handOver();
            continue;
        }
        break;
    }
    outcome.result = r;
    if (r == LZMA_DEC_DONE) outcome.consumed = handed - (size_t)(d->end - d->next) - d->tailCount;
    return outcome;
}

LzmaOutcome DecodeLiblzma(const LzmaEntry& entry, const Bytes& stream) {
    LzmaOutcome outcome;
    outcome.result = LZMA_DEC_BAD_DATA;
    lzma_options_lzma options;
    memset(&options, 0, sizeof options);
    uint32_t properties = entry.properties[0];
    if (properties >= 225) return outcome;
    options.lc = properties % 9;
    options.lp = properties / 9 % 5;
    options.pb = properties / 45;
    options.dict_size = (uint32_t)entry.properties[1] | (uint32_t)entry.properties[2] << 8 |
                        (uint32_t)entry.properties[3] << 16 | (uint32_t)entry.properties[4] << 24;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (!entry.endMarker) {
        filters[0].id = LZMA_FILTER_LZMA1EXT;
        options.ext_size_low = entry.size;  // no flag: the marker is refused
    }
    lzma_stream z = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&z, filters) != LZMA_OK) {
        lzma_end(&z);
        return outcome;
    }
    // One byte more than the size: a stream that goes on past it fails.
    outcome.output.resize((size_t)entry.size + 1);
    z.next_in = stream.data();
    z.avail_in = stream.size();
    z.next_out = outcome.output.data();
    z.avail_out = outcome.output.size();
    lzma_ret ret;
    do ret = lzma_code(&z, LZMA_FINISH);
    while (ret == LZMA_OK);
    outcome.output.resize(z.total_out);
    if (ret == LZMA_STREAM_END && z.total_out == entry.size) {
        outcome.result = LZMA_DEC_DONE;
        outcome.consumed = z.total_in;
    }
    lzma_end(&z);
    return outcome;
}

Bytes EncodeLiblzma(const Bytes& data, unsigned lc, unsigned lp, unsigned pb, uint32_t dictionary, bool endMarker,
                    uint32_t preset) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, preset)) abort();
    options.lc = lc;
    options.lp = lp;
    options.pb = pb;
    options.dict_size = dictionary;
    lzma_filter filters[2] = {{endMarker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &options},
                              {LZMA_VLI_UNKNOWN, nullptr}};
    options.ext_flags = 0;
    options.ext_size_low = 0;
    options.ext_size_high = 0;
    lzma_stream z = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&z, filters) != LZMA_OK) abort();
    Bytes out(data.size() + data.size() / 2 + 1024);
    z.next_in = data.data();
    z.avail_in = data.size();
    z.next_out = out.data();
    z.avail_out = out.size();
    lzma_ret ret;
    do ret = lzma_code(&z, LZMA_FINISH);
    while (ret == LZMA_OK);
    if (ret != LZMA_STREAM_END) abort();
    out.resize(z.total_out);
    lzma_end(&z);
    return out;
}

LzmaEntry EntryFor(unsigned lc, unsigned lp, unsigned pb, uint32_t dictionary, uint32_t size, bool endMarker) {
    LzmaEntry entry;
    entry.properties[0] = (uint8_t)((pb * 5 + lp) * 9 + lc);
    for (int i = 0; i < 4; i++) entry.properties[1 + i] = (uint8_t)(dictionary >> (8 * i));
    entry.size = size;
    entry.endMarker = endMarker;
    return entry;
}
