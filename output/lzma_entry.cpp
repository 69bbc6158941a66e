// LZMA entries (see lzma_entry.h). The decoder's record lives in the
// inflater's output area, idle while an LZMA entry is decoded (LzmaStart sets
// the record up afresh for each entry). The window is allocated when an entry
// first needs it and grows when a later entry needs a larger one, never
// beyond what an entry's own dictionary and size call for, so the memory an
// archive takes does not grow with it.
#include "output/lzma_entry.h"

#include "archive/byte_source.h"
#include "core/error_trap.h"
#include "core/message_table.h"
#include "core/name_messages.h"
#include "core/zip_format.h"
#include "decode/lzma.h"
#include "output/output_sink.h"

static_assert(sizeof(LzmaDecoder) <= DECODE_AREA_SIZE, "the LZMA record fits the output area");

// A window of at least `size` bytes, or the end of the run.
static BYTE* WindowOf(uint32_t size) {
    if (size > LZMA_WINDOW_LIMIT) FatalNameError(MSG_LZMA_TOO_BIG, sfx.names.outputName);
    if (size > sfx.decoder.lzmaWindowSize) {
        ReleaseLzma();
        sfx.decoder.lzmaWindow = (BYTE*)GlobalAlloc(GMEM_FIXED, size);
        if (!sfx.decoder.lzmaWindow) FatalError(kNoMemoryText);
        sfx.decoder.lzmaWindowSize = size;
    }
    return sfx.decoder.lzmaWindow;
}

// Hands the decoder the next piece of the entry's data.
static void NextPiece(LzmaDecoder* d, const BYTE* from, int count) {
    d->next = from;
    d->end = from + count;
    d->lastPiece = (int32_t)sfx.entry.localHeader.compressedSize <= 0;
}

int DecodeLzmaData() {
    // The header may come in more than one piece.
    BYTE header[LZMA_HEADER_SIZE];
    int got = 0, taken = 0;
    for (unsigned have = 0; have < LZMA_HEADER_SIZE; have++) {
        if (taken == got) {
            got = RefillInput();
            taken = 0;
            if (got <= 0) return LZMA_DEC_TRUNCATED;
        }
        header[have] = sfx.input.inputBuffer[taken++];
    }
    LzmaProperties properties;
    if (LzmaReadHeader(header, &properties) != LZMA_DEC_OK) return LZMA_DEC_BAD_PROPERTIES;
    uint32_t size = sfx.entry.localHeader.uncompressedSize;
    uint32_t windowBytes = LzmaWindowSize(&properties, size);
    BYTE* window = WindowOf(windowBytes);
    LzmaDecoder* d = (LzmaDecoder*)sfx.decoder.window;
    bool marker = (sfx.entry.localHeader.generalFlags & FLAG_LZMA_END_MARKER) != 0;
    int result = LzmaStart(d, &properties, size, marker, window, windowBytes);
    NextPiece(d, sfx.input.inputBuffer + taken, got - taken);
    while (result == LZMA_DEC_OK || result == LZMA_DEC_NEED_INPUT) {
        result = LzmaDecode(d);
        if (d->outPos > d->outStart) WriteOutput(window + d->outStart, d->outPos - d->outStart);
        if (result == LZMA_DEC_NEED_INPUT) NextPiece(d, sfx.input.inputBuffer, RefillInput());
    }
    return result == LZMA_DEC_DONE ? 0 : result;
}

void ReleaseLzma() {
    if (sfx.decoder.lzmaWindow) GlobalFree(sfx.decoder.lzmaWindow);
    sfx.decoder.lzmaWindow = nullptr;
    sfx.decoder.lzmaWindowSize = 0;
}
