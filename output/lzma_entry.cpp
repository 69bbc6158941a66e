// LZMA entries (see lzma_entry.h). The decoder's record and window are
// allocated when an entry first needs them; the window grows when a later
// entry needs a larger one, never beyond what an entry's own dictionary and
// size call for, so the memory an archive takes does not grow with it.
#include "output/lzma_entry.h"

#include "archive/byte_source.h"
#include "core/error_trap.h"
#include "core/message_table.h"
#include "core/name_messages.h"
#include "core/zip_format.h"
#include "decode/lzma.h"
#include "output/output_sink.h"

// A window of at least `size` bytes, or the end of the run.
static BYTE* WindowOf(uint32_t size) {
    if (size > LZMA_WINDOW_LIMIT) {
        wsprintfA(sfx.report.messageBuffer, GetMessageText(MSG_LZMA_TOO_BIG), ShownName(sfx.names.outputName),
                  (unsigned long)((size + (1u << 20) - 1) >> 20), (unsigned long)(LZMA_WINDOW_LIMIT >> 20));
        FatalError(sfx.report.messageBuffer);
    }
    if (size > sfx.decoder.lzmaWindowSize) {
        if (sfx.decoder.lzmaWindow) GlobalFree(sfx.decoder.lzmaWindow);
        sfx.decoder.lzmaWindowSize = 0;
        sfx.decoder.lzmaWindow = (BYTE*)GlobalAlloc(GMEM_FIXED, size);
        if (!sfx.decoder.lzmaWindow) FatalError(kNoMemoryText);
        sfx.decoder.lzmaWindowSize = size;
    }
    return sfx.decoder.lzmaWindow;
}

// Hands the decoder the next piece of the entry's data.
static void NextPiece(LzmaDecoder* d, const BYTE* from, int count) {
    d->next = from;
    d->end = from + (count > 0 ? count : 0);
    d->lastPiece = (int32_t)sfx.entry.localHeader.compressedSize <= 0;
}

int DecodeLzmaData() {
    // The header may come in more than one piece.
    BYTE header[LZMA_HEADER_SIZE];
    unsigned have = 0;
    int got = 0, taken = 0;
    while (have < LZMA_HEADER_SIZE) {
        got = RefillInput();
        if (got <= 0) return LZMA_DEC_TRUNCATED;
        for (taken = 0; taken < got && have < LZMA_HEADER_SIZE;) header[have++] = sfx.input.inputBuffer[taken++];
    }
    LzmaProperties properties;
    if (LzmaReadHeader(header, &properties) != LZMA_DEC_OK) return LZMA_DEC_BAD_PROPERTIES;
    uint32_t size = sfx.entry.localHeader.uncompressedSize;
    uint32_t windowBytes = LzmaWindowSize(&properties, size);
    BYTE* window = WindowOf(windowBytes);
    LzmaDecoder* d = sfx.decoder.lzma;
    if (!d) {
        d = sfx.decoder.lzma = (LzmaDecoder*)GlobalAlloc(GMEM_FIXED, sizeof(LzmaDecoder));
        if (!d) FatalError(kNoMemoryText);
    }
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
    if (sfx.decoder.lzma) GlobalFree(sfx.decoder.lzma);
    if (sfx.decoder.lzmaWindow) GlobalFree(sfx.decoder.lzmaWindow);
    sfx.decoder.lzma = nullptr;
    sfx.decoder.lzmaWindow = nullptr;
    sfx.decoder.lzmaWindowSize = 0;
}
