// LZMA with liblzma: the raw first version of the format (no container),
// which ZIP's method 14 stores behind a 9-byte header. The strongest preset
// (9, extreme) with liblzma's lc/lp/pb, the dictionary cut to the file's
// size. The stream has no end marker: the entry's size ends it, which
// saves a few bytes on each file and which every reader takes (flag bit 1
// stays clear).
#include "builder/compress_lzma.h"

#include <algorithm>
#include <cstdlib>

#include <lzma.h>

uint32_t LzmaDictionarySize(uint64_t size) {
    const uint32_t smallest = 4096, largest = 64u << 20;
    for (uint32_t power = smallest; power < largest; power *= 2) {
        if (size <= power) return power;
        if (size <= power + power / 2) return power + power / 2;
    }
    return largest;
}

namespace {

// Runs the coder on all of `in` into `out` (at most `room` bytes) until it
// ends or stops: LZMA_STREAM_END, LZMA_BUF_ERROR when it can go no further
// (`out` full, or `in` used up before the stream's end), or a failure.
// `written` counts the bytes of `out` it filled.
lzma_ret RunAll(lzma_stream& z, const uint8_t* in, size_t inSize, uint8_t* out, size_t room, size_t* written) {
    z.next_in = in;
    z.avail_in = inSize;
    z.next_out = out;
    z.avail_out = room;
    lzma_ret ret = LZMA_OK;
    while (ret == LZMA_OK) ret = lzma_code(&z, LZMA_FINISH);
    *written = room - z.avail_out;
    return ret;
}

}  // namespace

// One stream with liblzma's preset 9e and `positionBits` (pb); false when
// it would be no shorter than `limit`.
static bool LzmaCompressWith(const Bytes& data, size_t limit, uint32_t positionBits, Bytes& stream) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME)) throw BuildError("internal error: no LZMA preset 9e");
    options.dict_size = LzmaDictionarySize(data.size());
    options.pb = positionBits;
    options.ext_flags = 0;  // no end marker
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    Bytes out(limit - 1);
    out[0] = LZMA_VERSION_MAJOR;
    out[1] = LZMA_VERSION_MINOR;
    out[2] = LZMA_PROPERTY_BYTES;
    out[3] = 0;
    if (lzma_properties_encode(filters, &out[4]) != LZMA_OK)
        throw BuildError("internal error: liblzma cannot encode its LZMA properties");

    lzma_stream z = LZMA_STREAM_INIT;
    lzma_ret ret = lzma_raw_encoder(&z, filters);
    if (ret == LZMA_MEM_ERROR) throw BuildError("out of memory");
    if (ret != LZMA_OK) throw BuildError("internal error: liblzma's LZMA encoder did not start");
    size_t written = 0;
    ret = RunAll(z, data.data(), data.size(), &out[LZMA_HEADER_BYTES], out.size() - LZMA_HEADER_BYTES, &written);
    lzma_end(&z);
    if (ret == LZMA_MEM_ERROR) throw BuildError("out of memory");
    if (ret == LZMA_BUF_ERROR) return false;  // the stream would be no shorter than `limit`
    if (ret != LZMA_STREAM_END) throw BuildError("internal error: liblzma's LZMA encoder failed");
    out.resize(LZMA_HEADER_BYTES + written);
    out.shrink_to_fit();
    stream = std::move(out);
    return true;
}

bool LzmaCompress(const Bytes& data, size_t limit, Bytes& stream) {
    if (data.empty() || limit <= LZMA_HEADER_BYTES + 1) return false;
    bool packed = LzmaCompressWith(data, limit, 2, stream);
    // x86 code (an executable image, "MZ") aligns nothing to 4 bytes: its
    // symbols are better modelled without position bits. Both are tried,
    // the smaller kept.
    if (data.size() > 2 && data[0] == 'M' && data[1] == 'Z') {
        Bytes other;
        if (LzmaCompressWith(data, packed ? stream.size() : limit, 0, other)) {
            stream = std::move(other);
            packed = true;
        }
    }
    return packed;
}

InflateResult InflateLzma(const Bytes& stream, bool endMarker, Bytes& plain) {
    if (stream.size() < LZMA_HEADER_BYTES || stream[2] != LZMA_PROPERTY_BYTES || stream[3] != 0)
        return InflateResult::DAMAGED;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, &stream[4], LZMA_PROPERTY_BYTES) != LZMA_OK)
        return InflateResult::DAMAGED;
    // Without a marker the entry's size ends the stream, and a marker is an
    // error; with one, the marker must come right at that size: decode into
    // one byte more than the size, which a longer stream fills.
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    if (!endMarker) {
        filters[0].id = LZMA_FILTER_LZMA1EXT;
        options->ext_flags = 0;
        lzma_set_ext_size(*options, plain.size());
    }
    lzma_stream z = LZMA_STREAM_INIT;
    lzma_ret ret = lzma_raw_decoder(&z, filters);
    free(options);
    if (ret == LZMA_MEM_ERROR) throw BuildError("out of memory");
    if (ret != LZMA_OK) return InflateResult::DAMAGED;
    Bytes out(plain.size() + 1);
    size_t written = 0;
    ret = RunAll(z, &stream[LZMA_HEADER_BYTES], stream.size() - LZMA_HEADER_BYTES, out.data(), out.size(), &written);
    lzma_end(&z);
    if (ret == LZMA_MEM_ERROR) throw BuildError("out of memory");
    if (ret == LZMA_STREAM_END && written == plain.size()) {
        std::copy(out.begin(), out.end() - 1, plain.begin());
        return InflateResult::OK;
    }
    // Ended early, or still going at the size; otherwise cut short or damaged.
    return ret == LZMA_STREAM_END || written > plain.size() ? InflateResult::WRONG_SIZE : InflateResult::DAMAGED;
}
