// crc_test: UpdateCrc as the 32-bit stub builds it, under Wine (test_crc.py).
// Both paths, folding and tables, are checked against a bit-at-a-time CRC on
// random lengths and alignments and on the lengths where folding changes
// step. Prints whether folding was available, one line per failure, and
// exits with the number of failures.
#include <stdio.h>

#include "decode/crc32.h"

namespace {

const unsigned kMaxLength = 70000;
uint8_t buffer[kMaxLength + 16];

uint32_t BitwiseCrc(uint32_t reg, const uint8_t* data, size_t length) {
    while (length--) {
        reg ^= *data++;
        for (int k = 0; k < 8; k++) reg = (reg & 1) ? 0xEDB88320u ^ (reg >> 1) : reg >> 1;
    }
    return reg;
}

uint32_t randomState = 2463534242u;
uint32_t Random() {
    randomState ^= randomState << 13;
    randomState ^= randomState >> 17;
    randomState ^= randomState << 5;
    return randomState;
}

int failures = 0;

void Check(const char* path, unsigned length, unsigned alignment, uint32_t seed) {
    const uint8_t* data = buffer + alignment;
    uint32_t got = UpdateCrc(seed, data, length), wanted = BitwiseCrc(seed, data, length);
    if (got == wanted) return;
    if (failures++ < 20)
        printf("FAIL %s: length %u, alignment %u, seed %08x: %08x, wanted %08x\n", path, length,
               alignment, (unsigned)seed, (unsigned)got, (unsigned)wanted);
}

const unsigned kEdgeLengths[] = {0,   1,   15,  16,  17,   63,   64,   65,   79,   80,  127,
                                 128, 129, 143, 191, 192,  255,  256,  2047, 2048, 2049, 65599,
                                 kMaxLength};

}  // namespace

int main() {
    for (auto& byte : buffer) byte = (uint8_t)Random();
    BuildCrcTable();
    bool folding = UseFoldedCrc(true);
    printf("folding %s\n", folding ? "on" : "off");
    for (int pass = 0; pass < 2; pass++) {
        const char* path = pass == 0 ? "folding" : "tables";
        if (pass == 0 && !folding) continue;
        UseFoldedCrc(pass == 0);
        for (unsigned length : kEdgeLengths)
            for (unsigned alignment = 0; alignment < 16; alignment++)
                Check(path, length, alignment, 0xFFFFFFFFu);
        for (int n = 0; n < 300; n++) {
            unsigned length = Random() % (kMaxLength + 1);
            if (n % 2) length %= 300;
            Check(path, length, Random() % 16, Random());
        }
    }
    printf("%d failures\n", failures);
    return failures;
}
