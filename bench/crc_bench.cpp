// CRC-32 speed: UpdateCrc through folding and through the tables, next to
// zlib's crc32, in one run on the same data.
//
//     build/native/bench/crc_bench [--megabytes 64] [--rounds 5]
//
// Each method takes the CRC of the whole buffer in pieces of 128 KiB (the
// way a large file goes by) and of 2 KiB (the stub's output block); the best
// of --rounds rounds counts. All must agree on the result.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "decode/crc32.h"

namespace {

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

enum Method { FOLDING, TABLES, ZLIB };
const char* const kMethodNames[] = {"UpdateCrc, folding", "UpdateCrc, tables", "zlib crc32"};

uint32_t Checksum(Method method, const std::vector<uint8_t>& data, size_t piece) {
    if (method == ZLIB) {
        uLong crc = crc32(0, nullptr, 0);
        for (size_t at = 0; at < data.size(); at += piece) crc = crc32(crc, data.data() + at, (uInt)piece);
        return (uint32_t)crc;
    }
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t at = 0; at < data.size(); at += piece) reg = UpdateCrc(reg, data.data() + at, piece);
    return ~reg;
}

}  // namespace

int main(int argc, char** argv) {
    size_t megabytes = 64;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--megabytes")) megabytes = strtoul(argv[i + 1], nullptr, 10);
        else if (!strcmp(argv[i], "--rounds")) rounds = atoi(argv[i + 1]);
        else {
            fprintf(stderr, "usage: crc_bench [--megabytes N] [--rounds N]\n");
            return 2;
        }
    }
    BuildCrcTable();
    bool folding = UseFoldedCrc(true);
    std::vector<uint8_t> data(megabytes << 20);
    std::mt19937_64 random(1);
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
        uint64_t value = random();
        memcpy(&data[i], &value, 8);
    }

    printf("CRC-32 of %zu MiB, best of %d rounds%s\n", megabytes, rounds,
           folding ? "" : " (no carry-less multiply here: folding is the tables)");
    printf("%-20s %10s %12s %10s\n", "method", "piece", "GB/s", "vs zlib");
    const size_t pieces[] = {128 * 1024, 2048};
    for (size_t piece : pieces) {
        double best[3] = {1e9, 1e9, 1e9};
        uint32_t results[3] = {};
        for (int round = 0; round < rounds; round++) {
            // Interleaved, so that a busy moment hurts every method alike.
            for (int m = FOLDING; m <= ZLIB; m++) {
                UseFoldedCrc(m == FOLDING);
                double start = Now();
                results[m] = Checksum((Method)m, data, piece);
                double seconds = Now() - start;
                if (seconds < best[m]) best[m] = seconds;
            }
        }
        UseFoldedCrc(true);
        if (results[FOLDING] != results[ZLIB] || results[TABLES] != results[ZLIB]) {
            fprintf(stderr, "results differ: %08x %08x %08x\n", results[0], results[1], results[2]);
            return 1;
        }
        for (int m = FOLDING; m <= ZLIB; m++)
            printf("%-20s %8zu B %12.2f %10.2f\n", kMethodNames[m], piece, data.size() / best[m] / 1e9,
                   best[ZLIB] / best[m]);
    }
    return 0;
}
