// Running the LZMA decoder in a test: the stream handed over in pieces, the
// window as small as the decoder asks for, and liblzma's raw decoder and
// encoder beside it as the reference.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "decode/lzma.h"

using Bytes = std::vector<uint8_t>;

// The decoder as the native build has it (trees unrolled) and as the stub
// has it (SFX_LZMA_SMALL: calls and loops), compiled again under other names.
enum class LzmaVariant { Fast, Small };
const LzmaVariant kLzmaVariants[] = {LzmaVariant::Fast, LzmaVariant::Small};
const char* LzmaVariantName(LzmaVariant variant);

int LzmaStartSmall(LzmaDecoder* d, const LzmaProperties* properties, uint32_t size, bool endMarker,
                   uint8_t* window, size_t windowBytes);
int LzmaDecodeSmall(LzmaDecoder* d);

// What a stream is said to be: its 5 property bytes, the entry's size and
// whether a marker ends it.
struct LzmaEntry {
    uint8_t properties[LZMA_PROPERTIES_SIZE];
    uint32_t size;
    bool endMarker;
};

struct LzmaOutcome {
    int result = -1;      // an LzmaResult; for liblzma LZMA_DEC_DONE or LZMA_DEC_BAD_DATA
    Bytes output;         // every byte taken from the window (liblzma: produced)
    size_t consumed = 0;  // input the stream took, at LZMA_DEC_DONE
};

// Ours: `stream` in pieces of `piece` bytes (0: whole), each in a block of
// exactly its size, into a window of exactly the size asked for.
LzmaOutcome DecodeOurs(const LzmaEntry& entry, const Bytes& stream, size_t piece,
                       LzmaVariant variant = LzmaVariant::Fast);

// liblzma's raw decoder on the whole stream: the first version of the
// format with a marker and no size, or with the size and no marker; done
// when it ends at exactly the entry's size.
LzmaOutcome DecodeLiblzma(const LzmaEntry& entry, const Bytes& stream);

// liblzma's raw encoder at `preset` with the given lc, lp, pb and
// dictionary; with an end marker or without one.
Bytes EncodeLiblzma(const Bytes& data, unsigned lc, unsigned lp, unsigned pb, uint32_t dictionary,
                    bool endMarker, uint32_t preset = 6);

// The property bytes for lc, lp, pb and a dictionary size.
LzmaEntry EntryFor(unsigned lc, unsigned lp, unsigned pb, uint32_t dictionary, uint32_t size, bool endMarker);
