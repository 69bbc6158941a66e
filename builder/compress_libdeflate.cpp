// The builder's compressors. libdeflate's level 12 is close to the best a
// DEFLATE stream gets at a tenth of Zopfli's time; Zopfli, run on request,
// finds a few per cent more by trying many block splits and parses. LZMA,
// on request, is smaller again on most files, and costs the self-extractor
// more time to decode; deflate stays where LZMA gains nothing. Each thread
// owns one Compressor, as libdeflate's compressor is not to be shared.
#include "builder/compress.h"
#include "builder/compress_lzma.h"

#include <cstdlib>

#include <libdeflate.h>
#include <lzma.h>
#include <zopfli/zopfli.h>

struct Compressor::State {
    libdeflate_compressor* deflate = nullptr;
    bool zopfli = false;
    bool lzma = false;
};

Compressor::Compressor(int level, bool zopfli, bool lzma) : state_(new State) {
    state_->deflate = libdeflate_alloc_compressor(level);
    if (!state_->deflate) throw BuildError("out of memory");
    state_->zopfli = zopfli;
    state_->lzma = lzma;
}

Compressor::~Compressor() { libdeflate_free_compressor(state_->deflate); }

// Zopfli's stream for `data`, when it is shorter than `limit` bytes.
static bool ZopfliDeflate(const Bytes& data, size_t limit, Bytes& stream) {
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    unsigned char* out = nullptr;
    size_t length = 0;
    ZopfliCompress(&options, ZOPFLI_FORMAT_DEFLATE, data.data(), data.size(), &out, &length);
    if (!out) throw BuildError("out of memory");
    bool smaller = length < limit;
    if (smaller) stream.assign(out, out + length);
    free(out);
    return smaller;
}

uint32_t Compressor::Compress(const Bytes& data, Bytes& stream) {
    if (data.empty()) return METHOD_STORED;
    Bytes out(libdeflate_deflate_compress_bound(state_->deflate, data.size()));
    size_t n = libdeflate_deflate_compress(state_->deflate, data.data(), data.size(), out.data(), out.size());
    bool found = n != 0 && n < data.size();
    if (found) {
        out.resize(n);
        out.shrink_to_fit();
        stream = std::move(out);
    }
    // Where level 12 finds nothing to gain, the data is as good as random
    // and Zopfli would spend its time (many times level 12's) for nothing.
    if (state_->zopfli && found && ZopfliDeflate(data, stream.size(), stream)) found = true;
    // LZMA is tried on every file: its literal coder may gain on data where
    // deflate finds nothing. It has to beat the best so far.
    if (state_->lzma && LzmaCompress(data, found ? stream.size() : data.size(), stream)) return METHOD_LZMA;
    return found ? METHOD_DEFLATED : METHOD_STORED;
}

const char* CompressorNames() {
    return "libdeflate " LIBDEFLATE_VERSION_STRING ", Zopfli, liblzma " LZMA_VERSION_STRING;
}

bool CompressorHasZopfli() { return true; }

bool CompressorHasLzma() { return true; }

const char* CompressionHelp() {
    return "  --fast           compress quickly (libdeflate level 1) instead of as small\n"
           "                   as it can (level 12)\n"
           "  --lzma           also compress every file with LZMA (method 14, liblzma's\n"
           "                   strongest preset) and keep whichever is smaller; often\n"
           "                   a tenth to a quarter smaller, many times slower to\n"
           "                   build, slower to unpack; 7-Zip, bsdtar and Python's\n"
           "                   zipfile read it, older unzip tools do not\n"
           "  --best           try deflate, Zopfli and LZMA on every file and keep the\n"
           "                   smallest; many times slower than --lzma\n";
}

InflateResult InflateRaw(const Bytes& stream, Bytes& plain) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d) throw BuildError("out of memory");
    size_t in = 0, out = 0;
    libdeflate_result result =
        libdeflate_deflate_decompress_ex(d, stream.data(), stream.size(), plain.data(), plain.size(), &in, &out);
    libdeflate_free_decompressor(d);
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE || (result == LIBDEFLATE_SUCCESS && out != plain.size()))
        return InflateResult::WRONG_SIZE;
    return result == LIBDEFLATE_SUCCESS ? InflateResult::OK : InflateResult::DAMAGED;
}
