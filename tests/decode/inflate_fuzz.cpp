// libFuzzer entry: any input, decoded by both decoders in memory mode, must
// end with the same outcome (build with clang; run ./inflate_fuzz corpus/).
#include <stdlib.h>
#include <string.h>

#include "startup/sfx_context.h"
#include "tests/decode/inflate_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static InflateHarness harness;
    Bytes stream(data, data + size);
    InflateOutcome outcome[2];
    Decoder decoders[2] = {Decoder::Native, Decoder::Bytewise};
    for (int i = 0; i < 2; i++) {
        memset(harness.window(), 0, WINDOW_SIZE);
        sfx.inputByte = 0;
        outcome[i] = harness.InMemory(stream, 1 << 16, decoders[i]);
    }
    const InflateOutcome& a = outcome[0];
    const InflateOutcome& b = outcome[1];
    if (a.result != b.result || a.output != b.output || a.consumed != b.consumed || a.window != b.window ||
        a.windowPos != b.windowPos || a.bitBuffer != b.bitBuffer || a.bitCount != b.bitCount) {
        abort();
    }
    return 0;
}
