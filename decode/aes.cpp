// AES encryption (FIPS 197), forward cipher only.
//
// The portable rounds keep the state as four column words, row 0 in the low
// byte. One round of SubBytes, ShiftRows and MixColumns is, per output
// column, four look-ups in one table of 256 words (the S-box value times
// the column (2, 1, 1, 3)), each rotated to the row its byte came from, and
// the round key. The last round has no MixColumns: it takes the plain S-box
// value, which is byte 1 of every table word. The table is built on first
// use from the S-box's definition (the inverse in GF(2^8) and the affine
// map), so it lives in zero-initialised data and costs the file nothing,
// where a stored S-box would cost 256 bytes and the usual four tables 4 KiB.
//
// The processor's AES instructions take the round keys in the same byte
// order, so one key expansion serves both paths; they encrypt several
// blocks side by side, since each instruction takes several cycles to
// finish.
#include "decode/aes.h"

#include <string.h>

#include "decode/byte_order.h"
#include "decode/x86_features.h"

#define SFX_AES_INSTRUCTIONS SFX_X86_FEATURES
#if SFX_AES_INSTRUCTIONS
#include <emmintrin.h>
#include <wmmintrin.h>
#endif

// (2s, s, s, 3s) for the S-box value s of each byte, row 0 in the low byte.
static uint32_t roundTable[256];
static bool tableBuilt;

static inline uint32_t RotateLeft(uint32_t x, unsigned n) { return x << n | x >> ((32 - n) & 31); }

// Doubling in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1; `x` below 0x100.
static inline unsigned Double(unsigned x) { return (x << 1 ^ (x >> 7) * 0x11B); }

static inline uint32_t SubByte(unsigned b) { return roundTable[b & 0xFF] >> 8 & 0xFF; }

static uint32_t SubWord(uint32_t w) {
    uint32_t result = 0;
    for (unsigned shift = 0; shift < 32; shift += 8) result |= SubByte(w >> shift) << shift;
    return result;
}

// p runs through every nonzero element as powers of 3 and q through their
// inverses (powers of 1/3), so q = 1/p at each step; the S-box value is the
// affine map of q.
static void BuildRoundTable() {
    unsigned p = 1, q = 1;
    do {
        p ^= Double(p);
        q ^= q << 1;
        q ^= q << 2;
        q ^= q << 4;
        q &= 0xFF;
        if (q & 0x80) q ^= 0x09;
        unsigned affine = q;
        for (unsigned n = 1; n <= 4; n++) affine ^= q << n;
        unsigned s = (affine ^ affine >> 8 ^ 0x63) & 0xFF;
        unsigned twice = Double(s);
        roundTable[p] = twice | s << 8 | s << 16 | (twice ^ s) << 24;
    } while (p != 1);
    roundTable[0] = 0xA56363C6u;  // 0 has no inverse: s = 0x63
    tableBuilt = true;
}

void AesSetKey(AesKey* expanded, const uint8_t* key, unsigned length) {
    if (!tableBuilt) UseAesInstructions(true);
    unsigned words = length / 4;
    unsigned total = 4 * (words + 7);
    uint32_t* w = expanded->words;
    expanded->rounds = words + 6;
    for (unsigned i = 0; i < words; i++) w[i] = ReadU32(key + 4 * i);
    unsigned roundConstant = 1;
    for (unsigned i = words; i < total; i++) {
        uint32_t t = w[i - 1];
        if (i % words == 0) {
            t = SubWord(RotateLeft(t, 24)) ^ roundConstant;
            roundConstant = Double(roundConstant);
        } else if (words > 6 && i % words == 4) {
            t = SubWord(t);
        }
        w[i] = w[i - words] ^ t;
    }
}

static void EncryptBlock(const AesKey* key, uint8_t* block) {
    const uint32_t* roundKey = key->words;
    uint32_t state[4], next[4];
    for (unsigned c = 0; c < 4; c++) state[c] = ReadU32(block + 4 * c) ^ roundKey[c];
    for (unsigned round = 1; round <= key->rounds; round++) {
        roundKey += 4;
        bool last = round == key->rounds;
        for (unsigned c = 0; c < 4; c++) {
            // Row r of column c comes from column c + r (ShiftRows).
            uint32_t column = roundKey[c];
            for (unsigned r = 0; r < 4; r++) {
                unsigned b = state[(c + r) & 3] >> 8 * r & 0xFF;
                column ^= last ? SubByte(b) << 8 * r : RotateLeft(roundTable[b], 8 * r);
            }
            next[c] = column;
        }
        for (unsigned c = 0; c < 4; c++) state[c] = next[c];
    }
    for (unsigned i = 0; i < 16; i++) block[i] = (uint8_t)(state[i / 4] >> 8 * (i % 4));
}

#if SFX_AES_INSTRUCTIONS

static bool instructionsAvailable;
static bool instructionsInUse;

#define SFX_AES_TARGET __attribute__((target("aes,sse2")))

// Round by round over a group of blocks, in place: the blocks do not wait
// for each other, so the processor overlaps their instructions, and no
// block is kept in a register across rounds (which would take an aligned
// frame). Groups of eight stay in the nearest cache.
static SFX_AES_TARGET void EncryptByInstructions(const AesKey* key, uint8_t* blocks, size_t count) {
    const __m128i* roundKeys = (const __m128i*)key->words;
    for (__m128i* p = (__m128i*)blocks; count;) {
        size_t group = count < 8 ? count : 8;
        for (unsigned r = 0; r <= key->rounds; r++) {
            __m128i k = _mm_loadu_si128(roundKeys + r);
            for (size_t i = 0; i < group; i++) {
                __m128i b = _mm_loadu_si128(p + i);
                b = r == 0 ? _mm_xor_si128(b, k) : r < key->rounds ? _mm_aesenc_si128(b, k) : _mm_aesenclast_si128(b, k);
                _mm_storeu_si128(p + i, b);
            }
        }
        p += group;
        count -= group;
    }
}

#if !defined(__OPTIMIZE_SIZE__)

// Counter mode over whole blocks, where speed counts: eight counter blocks
// at a time in registers, each round key loaded once for all eight, and
// the data taken in the same pass. The counter is the format's 128-bit
// little-endian number, which is the processor's own order.
static SFX_AES_TARGET void CounterXorByInstructions(const AesKey* key, uint8_t* counter, uint8_t* data,
                                                    size_t count) {
    const __m128i* roundKeys = (const __m128i*)key->words;
    uint64_t low, high;
    memcpy(&low, counter, 8);
    memcpy(&high, counter + 8, 8);
    while (count) {
        enum { GROUP = 8 };
        size_t group = count < GROUP ? 1 : GROUP;
        __m128i b[GROUP];
#pragma GCC unroll 8
        for (size_t i = 0; i < GROUP; i++) {
            if (i == group) break;
            high += ++low == 0;
            b[i] = _mm_xor_si128(_mm_set_epi64x((long long)high, (long long)low), _mm_loadu_si128(roundKeys));
        }
        for (unsigned r = 1; r < key->rounds; r++) {
            __m128i k = _mm_loadu_si128(roundKeys + r);
#pragma GCC unroll 8
            for (size_t i = 0; i < GROUP; i++) {
                if (i == group) break;
                b[i] = _mm_aesenc_si128(b[i], k);
            }
        }
        __m128i k = _mm_loadu_si128(roundKeys + key->rounds);
#pragma GCC unroll 8
        for (size_t i = 0; i < GROUP; i++) {
            if (i == group) break;
            __m128i* p = (__m128i*)data + i;
            _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), _mm_aesenclast_si128(b[i], k)));
        }
        data += 16 * group;
        count -= group;
    }
    memcpy(counter, &low, 8);
    memcpy(counter + 8, &high, 8);
}

#endif

#endif  // SFX_AES_INSTRUCTIONS

// Built for size there is no such pass (the stub never asks for it).
bool AesCounterXor(const AesKey* key, uint8_t* counter, uint8_t* data, size_t count) {
#if SFX_AES_INSTRUCTIONS && !defined(__OPTIMIZE_SIZE__)
    if (instructionsInUse) {
        CounterXorByInstructions(key, counter, data, count);
        return true;
    }
#endif
    (void)key, (void)counter, (void)data, (void)count;
    return false;
}

bool UseAesInstructions(bool allowed) {
    if (!tableBuilt) {
        BuildRoundTable();
#if SFX_AES_INSTRUCTIONS
        instructionsAvailable = X86Features() & X86_AES;
#endif
    }
#if SFX_AES_INSTRUCTIONS
    instructionsInUse = allowed && instructionsAvailable;
    return instructionsInUse;
#else
    (void)allowed;
    return false;
#endif
}

void AesEncryptBlocks(const AesKey* key, uint8_t* blocks, size_t count) {
#if SFX_AES_INSTRUCTIONS
    if (instructionsInUse) return EncryptByInstructions(key, blocks, count);
#endif
    for (; count; count--, blocks += 16) EncryptBlock(key, blocks);
}
