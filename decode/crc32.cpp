// CRC-32 for the stub check, every entry and the decryption keys.
//
// Two ways to the same register value. The tables: eight of 256 entries,
// built at start-up, let the register advance over eight bytes per step
// ("slicing by eight"); table 0 is the classic byte-at-a-time table. The
// tables live in zero-initialised data, so they cost nothing in the file.
//
// Folding: on an x86 processor with the carry-less multiply (PCLMULQDQ) and
// SSE2, one 128-bit accumulator runs over the data 16 bytes a step,
// multiplied forward by x^128 modulo the generator and added to the next
// block. That accumulator is, modulo the generator, the message so far: the
// tables take it as 16 bytes of data after a zero register, and then the
// bytes that did not fill a block. One accumulator waits for each multiply
// to finish, where four side by side would not; it still runs several
// times faster than the tables, and it is the smaller code.
// tools/crc_fold_constants.py derives the constants and explains how the
// bits sit in the registers.
#include "decode/crc32.h"

#include "decode/byte_order.h"

#include "decode/x86_features.h"

#define SFX_CRC_FOLDING SFX_X86_FEATURES
#if SFX_CRC_FOLDING
#include <emmintrin.h>
#include <wmmintrin.h>
#endif

static uint32_t crcTable[8][256];

uint32_t UpdateCrcByte(uint32_t reg, uint8_t value) {
    return crcTable[0][(reg ^ value) & 0xFF] ^ (reg >> 8);
}

static uint32_t UpdateCrcByTables(uint32_t reg, const uint8_t* data, size_t length) {
    while (length >= 8) {
        uint32_t low = ReadU32(data) ^ reg;
        uint32_t high = ReadU32(data + 4);
        reg = crcTable[7][low & 0xFF] ^ crcTable[6][(low >> 8) & 0xFF] ^
              crcTable[5][(low >> 16) & 0xFF] ^ crcTable[4][low >> 24] ^
              crcTable[3][high & 0xFF] ^ crcTable[2][(high >> 8) & 0xFF] ^
              crcTable[1][(high >> 16) & 0xFF] ^ crcTable[0][high >> 24];
        data += 8;
        length -= 8;
    }
    while (length--) reg = crcTable[0][(reg ^ *data++) & 0xFF] ^ (reg >> 8);
    return reg;
}

#if SFX_CRC_FOLDING

// Shorter pieces go through the tables, which are faster on them.
static const size_t FOLD_MINIMUM = 64;

// x^e mod G with x^i in bit 32-i (see tools/crc_fold_constants.py): the
// low quadword multiplies a block's upper half, the high one its lower half.
static const uint64_t FOLD_BY_1_UPPER = 0x1751997D0;  // x^160
static const uint64_t FOLD_BY_1_LOWER = 0x0CCAA009E;  // x^96

static bool foldingAvailable;
static bool foldingInUse;

#define SFX_FOLD_TARGET __attribute__((target("pclmul,sse2")))

// `block` moved forward by the distance `constants` stand for, plus `next`.
static inline SFX_FOLD_TARGET __attribute__((always_inline)) __m128i
Fold(__m128i block, __m128i constants, __m128i next) {
    __m128i upper = _mm_clmulepi64_si128(block, constants, 0x00);
    __m128i lower = _mm_clmulepi64_si128(block, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(upper, lower), next);
}

static inline SFX_FOLD_TARGET __attribute__((always_inline)) __m128i LoadBlock(const uint8_t* p) {
    return _mm_loadu_si128((const __m128i*)p);
}

// length >= FOLD_MINIMUM.
static SFX_FOLD_TARGET uint32_t UpdateCrcByFolding(uint32_t reg, const uint8_t* data, size_t length) {
    const __m128i by1 = _mm_set_epi64x((long long)FOLD_BY_1_LOWER, (long long)FOLD_BY_1_UPPER);
    // The register adds to the first four bytes of the message.
    __m128i x = _mm_xor_si128(LoadBlock(data), _mm_cvtsi32_si128((int)reg));
    for (data += 16, length -= 16; length >= 16; data += 16, length -= 16) x = Fold(x, by1, LoadBlock(data));
    uint8_t rest[16];
    _mm_storeu_si128((__m128i*)rest, x);
    return UpdateCrcByTables(UpdateCrcByTables(0, rest, 16), data, length);
}

#endif  // SFX_CRC_FOLDING

void BuildCrcTable() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crcTable[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = crcTable[0][n];
        for (int t = 1; t < 8; t++) {
            c = crcTable[0][c & 0xFF] ^ (c >> 8);
            crcTable[t][n] = c;
        }
    }
#if SFX_CRC_FOLDING
    foldingAvailable = (X86Features() & X86_PCLMUL) != 0;
    foldingInUse = foldingAvailable;
#endif
}

bool UseFoldedCrc(bool allowed) {
#if SFX_CRC_FOLDING
    foldingInUse = allowed && foldingAvailable;
    return foldingInUse;
#else
    (void)allowed;
    return false;
#endif
}

uint32_t UpdateCrc(uint32_t reg, const uint8_t* data, size_t length) {
#if SFX_CRC_FOLDING
    if (foldingInUse && length >= FOLD_MINIMUM) return UpdateCrcByFolding(reg, data, length);
#endif
    return UpdateCrcByTables(reg, data, length);
}
