// Compression for the files the builder packs: raw DEFLATE with libdeflate
// at a chosen level, with --best Zopfli as well, and with --lzma or --best
// LZMA (method 14, builder/compress_lzma.h) too, keeping the smallest
// stream (builder/compress_libdeflate.cpp). The Windows build has neither
// Zopfli nor LZMA and deflates with zlib instead (builder/compress_zlib.cpp).
// Either also decodes DEFLATE, for --verify. Each build links one of the two.
#pragma once

#include <memory>

#include "builder/bytes.h"
#include "core/zip_format.h"

class Compressor {
public:
    // `level` is libdeflate's (1 to 12; zlib's 1 to 9, higher levels taken
    // as 9); `zopfli` also runs Zopfli, `lzma` also LZMA.
    Compressor(int level, bool zopfli, bool lzma);
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // The method of the smallest stream found for `data` (METHOD_DEFLATED
    // or METHOD_LZMA), which goes into `stream`, when one is smaller than
    // `data` itself (and `data` is not empty); METHOD_STORED when storing
    // it is as good. Of two streams of one length, deflate's is kept: more
    // tools read it.
    uint32_t Compress(const Bytes& data, Bytes& stream);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What compresses, for --version: "libdeflate 1.14, Zopfli, liblzma 5.4.1".
const char* CompressorNames();

// Whether this build has Zopfli for --best.
bool CompressorHasZopfli();

// Whether this build has an LZMA encoder for --lzma.
bool CompressorHasLzma();

// The lines of --help on --fast, --lzma and --best, as this build has them.
const char* CompressionHelp();

enum class InflateResult { OK, WRONG_SIZE, DAMAGED };

// Decodes the raw DEFLATE stream into `plain`, which holds the size the
// stream must decode to: WRONG_SIZE when it decodes to more or to fewer
// bytes, DAMAGED when it is no valid stream. Bytes behind the stream's end
// are not looked at.
InflateResult InflateRaw(const Bytes& stream, Bytes& plain);
