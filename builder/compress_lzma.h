// LZMA (ZIP method 14) for the files the builder packs, where the build has
// an encoder (builder/compress_lzma.cpp, liblzma; the Windows build has
// none), and decoding for --verify in every build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "builder/bytes.h"
#include "builder/compress.h"

enum : size_t {
    LZMA_PROPERTY_BYTES = 5,  // lc/lp/pb in one byte, the dictionary size in four
    // The encoder's version (2 bytes), the size of the properties (2 bytes),
    // the properties.
    LZMA_HEADER_BYTES = 4 + LZMA_PROPERTY_BYTES,
};

// The dictionary the encoder uses for `size` bytes: the smallest 2^n or
// 2^n + 2^(n-1) that holds them, at least 4 KiB, at most 64 MiB (the
// preset's). A larger one would find nothing more, and readers that
// allocate the whole dictionary would take more memory for nothing.
uint32_t LzmaDictionarySize(uint64_t size);

// The method-14 data for `data` (4-byte header, 5 property bytes, the raw
// stream without an end marker), when it is shorter than `limit` bytes;
// false when it is not, or when the build has no encoder.
bool LzmaCompress(const Bytes& data, size_t limit, Bytes& stream);

// Decodes method-14 data (header, properties, stream; with an end marker
// when `endMarker`, flag bit 1) into `plain`, which holds the size it must
// decode to: WRONG_SIZE when it decodes to more or fewer bytes (or the
// marker is missing or stray), DAMAGED when it is no valid stream.
InflateResult InflateLzma(const Bytes& stream, bool endMarker, Bytes& plain);
