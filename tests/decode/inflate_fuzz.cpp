// libFuzzer entry: any input, decoded by the three decoders, must end with
// the same outcome: in memory down to the input taken and the bit buffer
// left, and handed over in pieces (the size taken from the input's last
// byte) with the same result and bytes (build with clang; run
// ./inflate_fuzz corpus/).
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "tests/decode/inflate_harness.h"

static bool Same(const InflateOutcome& a, const InflateOutcome& b, bool exact) {
    if (a.result != b.result || a.decodedSize != b.decodedSize || a.decodedCrc != b.decodedCrc) return false;
    return !exact || (a.consumed == b.consumed && a.bitBuffer == b.bitBuffer && a.bitCount == b.bitCount);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static InflateHarness harness;
    Bytes stream(data, data + size);
    InflateOutcome reference = harness.InMemory(stream, 1 << 16, Decoder::Bytewise);
    for (Decoder decoder : {Decoder::Native, Decoder::Narrow}) {
        if (!Same(harness.InMemory(stream, 1 << 16, decoder), reference, true)) abort();
    }
    size_t piece = size ? 1 + data[size - 1] % 97 : 1;
    InflateOutcome pieces = harness.InPieces(stream, piece, Decoder::Bytewise, INFLATE_AREA_MINIMUM);
    for (Decoder decoder : {Decoder::Native, Decoder::Narrow}) {
        if (!Same(harness.InPieces(stream, piece, decoder, INFLATE_AREA_MINIMUM), pieces, false)) abort();
    }
    // The memory block takes at most 64 KiB of what a piecewise run drains.
    if (pieces.result != reference.result) abort();
    if (pieces.result == 0) {
        Bytes head(pieces.output.begin(), pieces.output.begin() + (long)std::min<size_t>(pieces.output.size(), 1 << 16));
        if (head != reference.output) abort();
    }
    return 0;
}
