// The builder's DEFLATE compressor where libdeflate and Zopfli are not to
// be had (the Windows build): zlib, at level 9 for the default and level 1
// for --fast, with the largest window and the most memory zlib offers for
// its matches. There is no --best and no --lzma: builder/options.cpp
// refuses them (Debian packages no liblzma for MinGW).
// Each thread owns one Compressor, as one zlib stream is not to be shared.
#include "builder/compress.h"

#include <algorithm>

#include <zlib.h>

namespace {

const int WINDOW_BITS = -15;  // negative: a raw DEFLATE stream, no zlib header
const int MEMORY_LEVEL = 9;

}  // namespace

struct Compressor::State {
    z_stream z{};
};

Compressor::Compressor(int level, bool zopfli, bool lzma) : state_(new State) {
    if (zopfli || lzma) throw BuildError("internal error: this build has neither Zopfli nor LZMA");
    if (deflateInit2(&state_->z, std::min(level, 9), Z_DEFLATED, WINDOW_BITS, MEMORY_LEVEL, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw BuildError("out of memory");
}

Compressor::~Compressor() { deflateEnd(&state_->z); }

uint32_t Compressor::Compress(const Bytes& data, Bytes& stream) {
    if (data.empty()) return METHOD_STORED;
    z_stream& z = state_->z;
    if (deflateReset(&z) != Z_OK) throw BuildError("internal error: zlib's deflateReset failed");
    // Only a stream smaller than the data is of use: the output buffer ends
    // there, and a stream that does not fit it is no gain.
    Bytes out(data.size());
    z.next_in = const_cast<Bytef*>(data.data());
    z.next_out = out.data();
    size_t inLeft = data.size(), outLeft = out.size();
    int result = Z_OK;
    // avail_in and avail_out are 32 bits wide: larger buffers go in pieces.
    while (result == Z_OK) {
        uInt inPiece = (uInt)std::min<size_t>(inLeft, 1u << 30), outPiece = (uInt)std::min<size_t>(outLeft, 1u << 30);
        z.avail_in = inPiece;
        z.avail_out = outPiece;
        result = deflate(&z, inPiece == inLeft ? Z_FINISH : Z_NO_FLUSH);
        inLeft -= inPiece - z.avail_in;
        outLeft -= outPiece - z.avail_out;
        if (result == Z_BUF_ERROR || (result == Z_OK && outLeft == 0)) return METHOD_STORED;  // no smaller
    }
    if (result != Z_STREAM_END) throw BuildError("internal error: zlib's deflate failed");
    if (outLeft == 0) return METHOD_STORED;  // as long as the data: storing it is as good
    out.resize(out.size() - outLeft);
    out.shrink_to_fit();
    stream = std::move(out);
    return METHOD_DEFLATED;
}

const char* CompressorNames() { return "zlib " ZLIB_VERSION; }

bool CompressorHasZopfli() { return false; }

bool CompressorHasLzma() { return false; }

const char* CompressionHelp() {
    return "  --fast           compress quickly (zlib level 1) instead of as small as it\n"
           "                   can (level 9)\n"
           "  --lzma           not in this build, which has no LZMA encoder: the Linux\n"
           "                   build of mksfx compresses with LZMA\n"
           "  --best           not in this build, which has no Zopfli; the Linux build\n"
           "                   of mksfx has it\n";
}

InflateResult InflateRaw(const Bytes& stream, Bytes& plain) {
    z_stream z{};
    if (inflateInit2(&z, WINDOW_BITS) != Z_OK) throw BuildError("out of memory");
    // zlib wants somewhere to write even when nothing is to be written.
    Bytef none = 0;
    z.next_in = const_cast<Bytef*>(stream.data());
    z.next_out = plain.empty() ? &none : plain.data();
    size_t inLeft = stream.size(), outLeft = plain.size();
    int result;
    do {  // each Z_OK has made progress; Z_BUF_ERROR says none is possible
        uInt inPiece = (uInt)std::min<size_t>(inLeft, 1u << 30), outPiece = (uInt)std::min<size_t>(outLeft, 1u << 30);
        z.avail_in = inPiece;
        z.avail_out = outPiece;
        result = inflate(&z, Z_NO_FLUSH);
        inLeft -= inPiece - z.avail_in;
        outLeft -= outPiece - z.avail_out;
    } while (result == Z_OK);
    inflateEnd(&z);
    if (result == Z_MEM_ERROR) throw BuildError("out of memory");
    if (result == Z_STREAM_END) return outLeft == 0 ? InflateResult::OK : InflateResult::WRONG_SIZE;
    // Stuck with the output full: the stream goes on; with input used up:
    // it is cut short.
    if (result == Z_BUF_ERROR && outLeft == 0) return InflateResult::WRONG_SIZE;
    return InflateResult::DAMAGED;
}
