// Method 14 where liblzma is not to be had (the Windows build): no encoder,
// so --lzma is refused (builder/options.cpp), and --verify decodes with the
// self-extractor's own decoder (decode/lzma.h), the one it has.
#include "builder/compress_lzma.h"

#include <algorithm>
#include <memory>

#include "decode/lzma.h"

bool LzmaCompress(const Bytes&, size_t, Bytes&) { return false; }

InflateResult InflateLzma(const Bytes& stream, bool endMarker, Bytes& plain) {
    LzmaProperties properties;
    if (stream.size() < LZMA_HEADER_BYTES || LzmaReadHeader(stream.data(), &properties) != LZMA_DEC_OK)
        return InflateResult::DAMAGED;
    uint32_t size = (uint32_t)plain.size();
    Bytes window(LzmaWindowSize(&properties, size));
    std::unique_ptr<LzmaDecoder> d(new LzmaDecoder);
    int result = LzmaStart(d.get(), &properties, size, endMarker, window.data(), window.size());
    d->next = stream.data() + LZMA_HEADER_BYTES;
    d->end = stream.data() + stream.size();
    d->lastPiece = true;
    size_t at = 0;
    while (result == LZMA_DEC_OK) {
        result = LzmaDecode(d.get());
        if (result > LZMA_DEC_DONE) break;
        // The decoder stops at the entry's size, so what it gives fits.
        size_t n = std::min<size_t>(d->outPos - d->outStart, plain.size() - at);
        std::copy(window.begin() + d->outStart, window.begin() + d->outStart + n, plain.begin() + at);
        at += n;
    }
    if (result == LZMA_DEC_DONE && at == plain.size()) return InflateResult::OK;
    if (result == LZMA_DEC_TOO_LONG || result == LZMA_DEC_TOO_SHORT || result == LZMA_DEC_STRAY_MARKER)
        return InflateResult::WRONG_SIZE;
    return InflateResult::DAMAGED;
}
