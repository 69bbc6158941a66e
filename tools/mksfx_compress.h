// Raw DEFLATE for the files the builder packs: libdeflate at a chosen
// level, and with --best Zopfli as well, keeping the smaller stream.
#pragma once

#include <memory>

#include "tools/mksfx_bytes.h"

class Compressor {
public:
    // `level` is libdeflate's (1 to 12); `zopfli` also runs Zopfli.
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
