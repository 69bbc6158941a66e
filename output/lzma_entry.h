// Decoding an LZMA entry (method 14) into its file.
#pragma once

#include "core/sfx_context.h"

enum : uint32_t {
    // The largest window an LZMA entry may ask for: the dictionary of the
    // strongest presets (and what mksfx --lzma writes), which a 32-bit
    // process can still allocate. An entry that needs more ends the run (the
    // message LZMA_TOO_BIG in data/messages.txt gives the limit in MB).
    LZMA_WINDOW_LIMIT = 64u << 20,
};

// Decodes the current entry's data (its 9-byte header first) and writes
// them; returns 0 when the stream ended at the entry's size, else nonzero.
int DecodeLzmaData();

// Frees the decoder's window.
void ReleaseLzma();
