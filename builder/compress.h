// Raw DEFLATE for the files the builder packs: libdeflate at a chosen
// level, and with --best Zopfli as well, keeping the smaller stream
// (builder/compress_libdeflate.cpp). The Windows build has neither and
// uses zlib instead (builder/compress_zlib.cpp). Either also decodes, for
// --verify. Each build links one of the two.
#pragma once

#include <memory>

#include "builder/bytes.h"

class Compressor {
public:
    // `level` is libdeflate's (1 to 12; zlib's 1 to 9, higher levels taken
    // as 9); `zopfli` also runs Zopfli.
    Compressor(int level, bool zopfli);
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // The smallest stream found for `data`, when one is smaller than `data`
    // itself (and `data` is not empty); false when storing it is as good.
    bool Deflate(const Bytes& data, Bytes& stream);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What compresses, for --version: "libdeflate 1.14, Zopfli".
const char* CompressorNames();

// Whether this build has Zopfli for --best.
bool CompressorHasZopfli();

// The lines of --help on --fast and --best, as this build has them.
const char* CompressionHelp();

enum class InflateResult { OK, WRONG_SIZE, DAMAGED };

// Decodes the raw DEFLATE stream into `plain`, which holds the size the
// stream must decode to: WRONG_SIZE when it decodes to more or to fewer
// bytes, DAMAGED when it is no valid stream. Bytes behind the stream's end
// are not looked at.
InflateResult InflateRaw(const Bytes& stream, Bytes& plain);
