// SHA-1, HMAC-SHA1 and PBKDF2-HMAC-SHA1.
//
// The compression takes a block as 16 big-endian words already read, so
// that PBKDF2 can run its thousands of iterations on words: each iteration
// hashes 20 bytes after one 64-byte key block, in the inner and then the
// outer hash, and both messages, 84 bytes long, pad into the same second
// block. With the states after the key blocks taken once, an iteration is
// two compressions and nothing else.
//
// Two ways to the same compression: the portable rounds, one loop over the
// 80 steps with a 16-word window of the message schedule, and the
// processor's SHA instructions where it has them, chosen at run time.
#include "decode/sha1.h"

#include <string.h>

#include "decode/wipe.h"
#include "decode/x86_features.h"

#define SFX_SHA_INSTRUCTIONS SFX_X86_FEATURES
#if SFX_SHA_INSTRUCTIONS
#include <emmintrin.h>
#include <immintrin.h>
#endif

static inline uint32_t RotateLeft(uint32_t x, unsigned n) { return x << n | x >> (32 - n); }

static inline uint32_t ReadBigEndian(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static void WriteBigEndian(uint8_t* out, const uint32_t* words, size_t length) {
    for (size_t i = 0; i < length; i++) out[i] = (uint8_t)(words[i / 4] >> (24 - 8 * (i % 4)));
}

static void CompressPortably(uint32_t* state, const uint32_t* block) {
    uint32_t w[16];
    memcpy(w, block, sizeof w);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (unsigned i = 0; i < 80; i++) {
        if (i >= 16) w[i & 15] = RotateLeft(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
        uint32_t f;
        if (i < 20)
            f = (d ^ (b & (c ^ d))) + 0x5A827999;
        else if (i < 40)
            f = (b ^ c ^ d) + 0x6ED9EBA1;
        else if (i < 60)
            f = ((b & c) | (d & (b | c))) + 0x8F1BBCDC;
        else
            f = (b ^ c ^ d) + 0xCA62C1D6;
        uint32_t t = RotateLeft(a, 5) + f + e + w[i & 15];
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

// PBKDF2's output blocks are chains that do not depend on each other: where
// speed counts, up to four go side by side, iteration by iteration, and the
// SHA instructions take them two at a time, kept in registers; that keeps
// the processor's SHA unit busy (four at a time spill registers and run
// slower). Built for size, as the stub is, one chain goes at a time (the
// loops over chains would cost it 200 bytes).
#if defined(__OPTIMIZE_SIZE__)
static const unsigned PBKDF2_CHAINS = 1;
#define SFX_SHA_PAIRS 0
#else
static const unsigned PBKDF2_CHAINS = 4;
#define SFX_SHA_PAIRS SFX_SHA_INSTRUCTIONS
#endif

#if SFX_SHA_INSTRUCTIONS

static bool instructionsAvailable;
static bool instructionsInUse;
static bool featuresAsked;

#define SFX_SHA_TARGET __attribute__((target("sha,sse2")))

// The instructions keep a in the top lane of one register (a, b, c, d from
// the top down), e in the top lane of another, and the message words from
// the top down too. Twenty groups of four steps; group g + 4's words come
// from groups g to g + 3, into the slot group g has finished with.
//
// LANES independent compressions go step by step side by side: each step
// waits for the one before it in its lane, and the processor runs the
// other lanes' meanwhile. Each lane's abcd and e (top lane; the others
// zero) become the state after its message m.
template <unsigned LANES>
static inline SFX_SHA_TARGET __attribute__((always_inline)) void ShaRounds(__m128i* abcd, __m128i* e, __m128i (*m)[4]) {
    __m128i abcdStart[LANES], eStart[LANES], previous[LANES];
    for (unsigned l = 0; l < LANES; l++) {
        abcdStart[l] = previous[l] = abcd[l];
        eStart[l] = e[l];
        e[l] = _mm_add_epi32(e[l], m[l][0]);
    }
#if !defined(__OPTIMIZE_SIZE__)
#pragma GCC unroll 20
#endif
    for (unsigned g = 0; g < 20; g++) {
        for (unsigned l = 0; l < LANES; l++) {
            previous[l] = abcd[l];
            switch (g / 5) {  // the round function is an immediate operand
            case 0: abcd[l] = _mm_sha1rnds4_epu32(abcd[l], e[l], 0); break;
            case 1: abcd[l] = _mm_sha1rnds4_epu32(abcd[l], e[l], 1); break;
            case 2: abcd[l] = _mm_sha1rnds4_epu32(abcd[l], e[l], 2); break;
            default: abcd[l] = _mm_sha1rnds4_epu32(abcd[l], e[l], 3); break;
            }
            if (g < 16)
                m[l][g & 3] = _mm_sha1msg2_epu32(
                    _mm_xor_si128(_mm_sha1msg1_epu32(m[l][g & 3], m[l][(g + 1) & 3]), m[l][(g + 2) & 3]),
                    m[l][(g + 3) & 3]);
            if (g < 19) e[l] = _mm_sha1nexte_epu32(previous[l], m[l][(g + 1) & 3]);
        }
    }
    for (unsigned l = 0; l < LANES; l++) {
        e[l] = _mm_sha1nexte_epu32(previous[l], eStart[l]);
        abcd[l] = _mm_add_epi32(abcd[l], abcdStart[l]);
    }
}

static SFX_SHA_TARGET void CompressByInstructions(uint32_t* state, const uint32_t* block) {
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)state), 0x1B);
    __m128i e = _mm_set_epi32((int)state[4], 0, 0, 0);
    __m128i m[1][4];
    for (unsigned i = 0; i < 4; i++) m[0][i] = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)block + i), 0x1B);
    ShaRounds<1>(&abcd, &e, m);
    _mm_storeu_si128((__m128i*)state, _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = (uint32_t)_mm_cvtsi128_si32(_mm_shuffle_epi32(e, 3));
}

#if SFX_SHA_PAIRS

// Whole blocks straight from the caller's bytes, where speed counts: the
// state stays in registers from block to block, and one byte shuffle turns
// each 16 bytes into four big-endian words in the instructions' order.
static __attribute__((target("sha,ssse3"))) void CompressBlocksByInstructions(uint32_t* state, const uint8_t* bytes,
                                                                              size_t count) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)state), 0x1B);
    __m128i e = _mm_set_epi32((int)state[4], 0, 0, 0);
    for (; count; count--, bytes += 64) {
        __m128i m[1][4];
        for (unsigned i = 0; i < 4; i++)
            m[0][i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)bytes + i), reverse);
        ShaRounds<1>(&abcd, &e, m);
    }
    _mm_storeu_si128((__m128i*)state, _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = (uint32_t)_mm_cvtsi128_si32(_mm_shuffle_epi32(e, 3));
}

// PBKDF2's iterations (see Pbkdf2HmacSha1) on two chains at once, all in
// registers. Each message is the 20 bytes of the last digest and the same
// padding: in the instructions' order the digest's abcd is the first four
// words, its e the fifth. `blocks` holds each chain's U_1 in its first
// five words; `sums` their sums, which take in U_2 to U_iterations.
static SFX_SHA_TARGET void IterateByInstructions(const uint32_t* inner, const uint32_t* outer, uint32_t (*blocks)[16],
                                                 uint32_t (*sums)[5], unsigned iterations) {
    const __m128i innerAbcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)inner), 0x1B);
    const __m128i innerE = _mm_set_epi32((int)inner[4], 0, 0, 0);
    const __m128i outerAbcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)outer), 0x1B);
    const __m128i outerE = _mm_set_epi32((int)outer[4], 0, 0, 0);
    const __m128i padding = _mm_set_epi32(0, (int)0x80000000u, 0, 0);             // word 5
    const __m128i length = _mm_set_epi32(0, 0, 0, (64 + SHA1_DIGEST_SIZE) * 8);  // word 15
    __m128i digest[2], digestE[2], sum[2], sumE[2];
    for (unsigned l = 0; l < 2; l++) {
        sum[l] = digest[l] = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)blocks[l]), 0x1B);
        sumE[l] = digestE[l] = _mm_set_epi32((int)blocks[l][4], 0, 0, 0);
    }
    for (unsigned n = 1; n < iterations; n++) {
        for (unsigned hash = 0; hash < 2; hash++) {  // the inner, then the outer
            __m128i m[2][4];
            for (unsigned l = 0; l < 2; l++) {
                m[l][0] = digest[l];
                m[l][1] = _mm_or_si128(digestE[l], padding);
                m[l][2] = _mm_setzero_si128();
                m[l][3] = length;
                digest[l] = hash ? outerAbcd : innerAbcd;
                digestE[l] = hash ? outerE : innerE;
            }
            ShaRounds<2>(digest, digestE, m);
        }
        for (unsigned l = 0; l < 2; l++) {
            sum[l] = _mm_xor_si128(sum[l], digest[l]);
            sumE[l] = _mm_xor_si128(sumE[l], digestE[l]);
        }
    }
    for (unsigned l = 0; l < 2; l++) {
        _mm_storeu_si128((__m128i*)sums[l], _mm_shuffle_epi32(sum[l], 0x1B));
        sums[l][4] = (uint32_t)_mm_cvtsi128_si32(_mm_shuffle_epi32(sumE[l], 3));
    }
}

#endif  // SFX_SHA_PAIRS

#endif  // SFX_SHA_INSTRUCTIONS

bool UseShaInstructions(bool allowed) {
#if SFX_SHA_INSTRUCTIONS
    if (!featuresAsked) instructionsAvailable = X86Features() & X86_SHA;
    featuresAsked = true;
    instructionsInUse = allowed && instructionsAvailable;
    return instructionsInUse;
#else
    (void)allowed;
    return false;
#endif
}

static void Compress(uint32_t* state, const uint32_t* block) {
#if SFX_SHA_INSTRUCTIONS
    if (!featuresAsked) UseShaInstructions(true);
    if (instructionsInUse) return CompressByInstructions(state, block);
#endif
    CompressPortably(state, block);
}

static void CompressBytes(uint32_t* state, const uint8_t* bytes) {
    uint32_t block[16];
    for (unsigned i = 0; i < 16; i++) block[i] = ReadBigEndian(bytes + 4 * i);
    Compress(state, block);
}

void Sha1Init(Sha1* sha) {
    static const uint32_t initial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    memcpy(sha->state, initial, sizeof initial);
    sha->length[0] = sha->length[1] = 0;
}

// The length is kept in two words, which the 32-bit stub adds without a
// 64-bit type (that would cost a realigned stack frame in every caller).
void Sha1Update(Sha1* sha, const uint8_t* data, size_t length) {
    size_t used = sha->length[0] & 63;
    uint64_t total = ((uint64_t)sha->length[1] << 32 | sha->length[0]) + length;
    sha->length[0] = (uint32_t)total;
    sha->length[1] = (uint32_t)(total >> 32);
    while (length) {
        if (used == 0 && length >= 64) {  // whole blocks straight from the caller's buffer
#if SFX_SHA_PAIRS
            if (!featuresAsked) UseShaInstructions(true);
            if (instructionsInUse) {
                size_t whole = length / 64;
                CompressBlocksByInstructions(sha->state, data, whole);
                data += 64 * whole;
                length -= 64 * whole;
                continue;
            }
#endif
            CompressBytes(sha->state, data);
            data += 64;
            length -= 64;
            continue;
        }
        size_t piece = 64 - used < length ? 64 - used : length;
        memcpy(sha->block + used, data, piece);
        used += piece;
        data += piece;
        length -= piece;
        if (used == 64) {
            CompressBytes(sha->state, sha->block);
            used = 0;
        }
    }
}

// Format notes: the padding is a 1 bit, zeros up to 8 bytes short of a
// block, and the message's length in bits as a big-endian 64-bit number.
void Sha1Final(Sha1* sha, uint8_t* digest) {
    uint32_t bits[2] = {sha->length[1] << 3 | sha->length[0] >> 29, sha->length[0] << 3};
    uint8_t pad = 0x80;
    do {
        Sha1Update(sha, &pad, 1);
        pad = 0;
    } while ((sha->length[0] & 63) != 56);
    WriteBigEndian(digest, bits, 8);  // the digest's room holds the length for a moment
    Sha1Update(sha, digest, 8);
    WriteBigEndian(digest, sha->state, SHA1_DIGEST_SIZE);
}

// Format notes: a key longer than a block is replaced by its digest; a
// shorter one is padded with zeros to a block.
void HmacSha1Init(HmacSha1* hmac, const uint8_t* key, size_t keyLength) {
    uint8_t pad[64];
    memset(pad, 0, sizeof pad);
    if (keyLength > sizeof pad) {
        Sha1Init(&hmac->inner);
        Sha1Update(&hmac->inner, key, keyLength);
        Sha1Final(&hmac->inner, pad);
    } else {
        for (size_t i = 0; i < keyLength; i++) pad[i] = key[i];  // an empty key may have no address
    }
    for (unsigned i = 0; i < 64; i++) pad[i] ^= 0x36;
    Sha1Init(&hmac->inner);
    Sha1Update(&hmac->inner, pad, 64);
    for (unsigned i = 0; i < 64; i++) pad[i] ^= 0x36 ^ 0x5C;
    Sha1Init(&hmac->outer);
    Sha1Update(&hmac->outer, pad, 64);
    WipeSecret(pad, sizeof pad);
}

void HmacSha1Update(HmacSha1* hmac, const uint8_t* data, size_t length) { Sha1Update(&hmac->inner, data, length); }

void HmacSha1Final(HmacSha1* hmac, uint8_t* code) {
    Sha1Final(&hmac->inner, code);
    Sha1Update(&hmac->outer, code, SHA1_DIGEST_SIZE);
    Sha1Final(&hmac->outer, code);
}

// One step of an iteration in `count` chains: the hash whose state after the
// key block is `start`, of the 20 bytes at the head of each block, which it
// replaces.
static void HashAfterKey(const uint32_t* start, uint32_t (*blocks)[16], unsigned count) {
    uint32_t states[PBKDF2_CHAINS][5];
    for (unsigned c = 0; c < count; c++) memcpy(states[c], start, sizeof states[c]);
    for (unsigned c = 0; c < count; c++) Compress(states[c], blocks[c]);  // the message ends here: the state is the digest
    for (unsigned c = 0; c < count; c++) memcpy(blocks[c], states[c], sizeof states[c]);
}

// Format notes: block i of the output is U_1 ^ ... ^ U_c, where U_1 is the
// HMAC of the salt followed by i (big-endian, from 1) and U_n the HMAC of
// U_(n-1).
void Pbkdf2HmacSha1(const uint8_t* password, size_t passwordLength, const uint8_t* salt, size_t saltLength,
                    unsigned iterations, uint8_t* out, size_t outLength) {
    struct {
        HmacSha1 keyed, hmac;
        uint32_t block[PBKDF2_CHAINS][16], sum[PBKDF2_CHAINS][5];
        uint8_t first[SHA1_DIGEST_SIZE];
    } work;
    HmacSha1Init(&work.keyed, password, passwordLength);
    // 20 bytes after the key block: message 84 bytes, 672 bits.
    memset(work.block, 0, sizeof work.block);
    for (unsigned c = 0; c < PBKDF2_CHAINS; c++) {
        work.block[c][5] = 0x80000000u;
        work.block[c][15] = (64 + SHA1_DIGEST_SIZE) * 8;
    }
    for (uint32_t index = 1; outLength;) {
        unsigned chains = 0;
        for (; chains < PBKDF2_CHAINS && chains * SHA1_DIGEST_SIZE < outLength; chains++, index++) {
            work.hmac = work.keyed;
            HmacSha1Update(&work.hmac, salt, saltLength);
            WriteBigEndian(work.first, &index, 4);
            HmacSha1Update(&work.hmac, work.first, 4);
            HmacSha1Final(&work.hmac, work.first);
            for (unsigned i = 0; i < 5; i++) work.sum[chains][i] = work.block[chains][i] = ReadBigEndian(work.first + 4 * i);
        }
        unsigned paired = 0;
#if SFX_SHA_PAIRS
        if (instructionsInUse)
            for (; paired + 2 <= chains; paired += 2)
                IterateByInstructions(work.keyed.inner.state, work.keyed.outer.state, work.block + paired,
                                      work.sum + paired, iterations);
#endif
        for (unsigned n = 1; n < iterations; n++) {
            HashAfterKey(work.keyed.inner.state, work.block + paired, chains - paired);
            HashAfterKey(work.keyed.outer.state, work.block + paired, chains - paired);
            for (unsigned c = paired; c < chains; c++)
                for (unsigned i = 0; i < 5; i++) work.sum[c][i] ^= work.block[c][i];
        }
        for (unsigned c = 0; c < chains; c++) {
            size_t piece = outLength < SHA1_DIGEST_SIZE ? outLength : SHA1_DIGEST_SIZE;
            WriteBigEndian(out, work.sum[c], piece);
            out += piece;
            outLength -= piece;
        }
    }
    WipeSecret(&work, sizeof work);
}
