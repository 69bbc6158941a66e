// libFuzzer entry: any input, decoded by liblzma's raw decoder and by both
// variants of ours, whole and in pieces, must end the same way: done with
// the same bytes and the same input taken, or failed, with what was taken
// before the failure agreeing with what liblzma decoded (build with clang;
// run ./lzma_fuzz corpus/).
//
// The input: a flag byte (bit 0: an end marker; the rest: the piece size),
// the entry's size (3 bytes, at most 1 MiB), the 5 property bytes (the
// dictionary at most 4 MiB, so that liblzma's allocation stays small), then
// the stream.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "tests/decode/lzma_harness.h"

static bool SameEnd(const LzmaOutcome& ours, const LzmaOutcome& reference) {
    if ((ours.result == LZMA_DEC_DONE) != (reference.result == LZMA_DEC_DONE)) return false;
    if (ours.result == LZMA_DEC_DONE) return ours.output == reference.output && ours.consumed == reference.consumed;
    size_t n = std::min(ours.output.size(), reference.output.size());
    return std::equal(ours.output.begin(), ours.output.begin() + (long)n, reference.output.begin());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    LzmaEntry entry;
    entry.endMarker = data[0] & 1;
    size_t piece = 1 + (data[0] >> 1) * 3;
    entry.size = ((uint32_t)data[1] | (uint32_t)data[2] << 8 | (uint32_t)data[3] << 16) & 0xFFFFF;
    memcpy(entry.properties, data + 4, LZMA_PROPERTIES_SIZE);
    entry.properties[4] = 0;
    entry.properties[3] &= 0x3F;
    Bytes stream(data + 9, data + size);

    LzmaOutcome reference = DecodeLiblzma(entry, stream);
    if (!SameEnd(DecodeOurs(entry, stream, 0, LzmaVariant::Fast), reference)) abort();
    if (!SameEnd(DecodeOurs(entry, stream, piece, LzmaVariant::Fast), reference)) abort();
    if (!SameEnd(DecodeOurs(entry, stream, piece + 20, LzmaVariant::Small), reference)) abort();
    return 0;
}
