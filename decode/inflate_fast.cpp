// The fast symbol loop (see inflate_fast.h).
//
// Bit accounting: `count` holds the number of buffered bits in its low
// byte only. A symbol's entry is taken off whole (`count -= entry`), since
// the entry's low byte is the number of bits it consumes; what this does
// to the bits above the low byte does not matter. The bit buffer is
// shifted by the same low byte. A symbol's bits are consumed as soon as
// its entry is loaded, before its kind is known; a symbol the loop does
// not finish puts back the state saved before it.
#include "decode/inflate_fast.h"

#ifdef SFX_INFLATE_FAST

#include <string.h>

#include "decode/code_tables.h"

#if UINTPTR_MAX > 0xFFFFFFFFu && !defined(SFX_INFLATE_BITBUF32)
typedef uint64_t BitWord;
#define SFX_WIDE_BITS 1
#else
typedef uint32_t BitWord;
#endif

enum : unsigned {
    WORD_BYTES = sizeof(BitWord),
    // Bits a refill guarantees: all whole bytes that fit.
    REFILLED_BITS = 8 * WORD_BYTES - 8,
    // The most bits a distance takes: a 15-bit codeword and 13 extra bits.
    MAX_DISTANCE_BITS = 15 + 13,
};

static inline BitWord LoadWord(const uint8_t* p) {
    BitWord word;
    memcpy(&word, p, sizeof word);
    return word;
}

static inline uint64_t Load8(const uint8_t* p) {
    uint64_t word;
    memcpy(&word, p, 8);
    return word;
}

static inline void Store8(uint8_t* p, uint64_t word) { memcpy(p, &word, 8); }

static inline void Copy8(uint8_t* to, const uint8_t* from) { Store8(to, Load8(from)); }

static inline BitWord Mask(unsigned n) { return ((BitWord)1 << n) - 1; }

// The base in a length or distance entry plus its extra bits, from the bit
// buffer as it was before the entry was consumed. (Such entries have no
// flags, so the byte above the low one is the codeword's length.)
static inline unsigned EntryNumber(uint32_t entry, BitWord before) {
    return EntryValue(entry) + (unsigned)((before & Mask((uint8_t)entry)) >> (uint8_t)(entry >> 8));
}

// Tops the bit buffer up with the whole bytes that fit. The bytes go in
// where the count says; bits above the count may already hold the start of
// the next byte, which the load puts there again unchanged.
#define REFILL()                                                            \
    do {                                                                    \
        bits |= LoadWord(in) << (uint8_t)count;                             \
        in += WORD_BYTES - 1 - ((count >> 3) & (WORD_BYTES - 1));           \
        count |= REFILLED_BITS;                                             \
    } while (0)

// Consumes the bits of a table entry.
#define CONSUME_ENTRY(e)          \
    do {                          \
        bits >>= (uint8_t)(e);    \
        count -= (e);             \
    } while (0)

#define CONSUME(n)          \
    do {                    \
        bits >>= (n);       \
        count -= (n);       \
    } while (0)

// Copies a match whose distance is at least 8 in words: five of them
// unconditionally, which covers nearly all matches without a branch on the
// length, then as many more as the match needs.
static inline void CopyFar(uint8_t* out, const uint8_t* from, uint8_t* end) {
    Copy8(out, from);
    Copy8(out + 8, from + 8);
    Copy8(out + 16, from + 16);
    Copy8(out + 24, from + 24);
    Copy8(out + 32, from + 32);
    out += 40;
    from += 40;
    while (out < end) {
        Copy8(out, from);
        out += 8;
        from += 8;
    }
}

// Copies a match whose distance is 1 to 7: its first `distance` bytes
// repeated over a word, stored at steps of a multiple of the distance.
static inline void CopyNear(uint8_t* out, unsigned distance, uint8_t* end) {
    uint64_t pattern;
    unsigned step;
    if (distance == 1) {
        pattern = 0x0101010101010101ull * out[-1];
        step = 8;
    } else {
        // Doubles the first `distance` bytes until they fill the word.
        pattern = Load8(out - distance);
        for (unsigned filled = 8 * distance; filled < 64; filled *= 2)
            pattern = (pattern & (((uint64_t)1 << filled) - 1)) | pattern << filled;
        step = 8 - 8 % distance;
    }
    do {
        Store8(out, pattern);
        out += step;
    } while (out < end);
}

void DecodeSymbolsFast(Inflater* z) {
    // The one-at-a-time decoder may hold bytes of an earlier input piece;
    // the loop starts only when the bytes it gives back are all in this one.
    unsigned held = z->bitCount >> 3;
    if (held > (size_t)(z->next - z->inputStart)) return;
    const uint8_t* in = z->next - held;
    unsigned count = z->bitCount & 7;
    BitWord bits = z->bitBuffer & Mask(count);

    const uint32_t* const litlen = z->tables->litlen;
    const uint32_t* const distances = z->tables->distance;
    const uint8_t* const inLimit = z->end - FAST_INPUT_MARGIN;
    uint8_t* const area = z->area;
    uint8_t* out = z->out;
    uint8_t* const outLimit = area + z->areaSize - FAST_OUTPUT_MARGIN;
    const BitWord litlenMask = Mask(LITLEN_TABLE_BITS);
    const BitWord distanceMask = Mask(DISTANCE_TABLE_BITS);

    // The state before the symbol being decoded, to go back to.
    const uint8_t* symbolIn;
    BitWord symbolBits;
    unsigned symbolCount;
    uint32_t entry;

    if (in > inLimit || out > outLimit) goto leave;
    // Each pass starts with a full bit buffer and the entry of its first
    // symbol looked up: lookups are made as soon as the bits are in, so
    // that the load overlaps the work on the symbol before.
    REFILL();
    entry = litlen[bits & litlenMask];
    do {
        symbolBits = bits;
        symbolCount = count;
        CONSUME_ENTRY(entry);
        if (entry & ENTRY_LITERAL) {
            uint8_t literal = (uint8_t)EntryValue(entry);
            entry = litlen[bits & litlenMask];
#ifdef SFX_WIDE_BITS
            // Two more symbols after a literal: three literals take at most
            // 33 of the 56 bits and leave enough for the next lookup; two
            // literals and a length (at most 20 bits) leave enough to look
            // up the distance.
            symbolBits = bits;
            symbolCount = count;
            CONSUME_ENTRY(entry);
            *out++ = literal;
            if (entry & ENTRY_LITERAL) {
                literal = (uint8_t)EntryValue(entry);
                entry = litlen[bits & litlenMask];
                symbolBits = bits;
                symbolCount = count;
                CONSUME_ENTRY(entry);
                *out++ = literal;
                if (entry & ENTRY_LITERAL) {
                    literal = (uint8_t)EntryValue(entry);
                    entry = litlen[bits & litlenMask];
                    REFILL();
                    *out++ = literal;
                    continue;
                }
            }
#else
            // Of 24 bits a literal leaves enough for one more.
            *out++ = literal;
            if (entry & ENTRY_LITERAL) {
                CONSUME_ENTRY(entry);
                *out++ = (uint8_t)EntryValue(entry);
                REFILL();
                entry = litlen[bits & litlenMask];
            } else {
                REFILL();
            }
            continue;
#endif
        }

        {
            // A length, a sub-table link, end of block or an invalid code,
            // consumed; nothing was refilled since.
            symbolIn = in;
            BitWord lengthBits = symbolBits;
            if (entry & ENTRY_EXCEPTIONAL) {
                if (!(entry & ENTRY_SUBTABLE)) goto giveBack;
                lengthBits = bits;
                entry = litlen[EntryValue(entry) + (bits & Mask(EntryCodeBits(entry)))];
                CONSUME_ENTRY(entry);
                if (entry & ENTRY_LITERAL) {
                    *out++ = (uint8_t)EntryValue(entry);
#ifdef SFX_WIDE_BITS
                    entry = litlen[bits & litlenMask];
                    REFILL();
#else
                    REFILL();
                    entry = litlen[bits & litlenMask];
#endif
                    continue;
                }
                if (entry & ENTRY_EXCEPTIONAL) goto giveBack;
            }
            unsigned length = EntryNumber(entry, lengthBits);

#ifdef SFX_WIDE_BITS
            // At least 14 bits are left: enough to look the distance up.
            // A whole distance and the next lookup may need a refill.
            entry = distances[bits & distanceMask];
            if ((uint8_t)count < MAX_DISTANCE_BITS + LITLEN_TABLE_BITS) REFILL();
#else
            REFILL();
            entry = distances[bits & distanceMask];
#endif
            if (entry & ENTRY_EXCEPTIONAL) {
                if (!(entry & ENTRY_SUBTABLE)) goto giveBack;
                CONSUME(DISTANCE_TABLE_BITS);
                entry = distances[EntryValue(entry) + (bits & Mask(EntryCodeBits(entry)))];
                if (entry & ENTRY_EXCEPTIONAL) goto giveBack;
            }
            BitWord distanceBits = bits;
#ifndef SFX_WIDE_BITS
            // Behind a sub-table, codeword and extra bits may take more
            // than are left: the codeword goes first, then a refill.
            if ((uint8_t)entry > (uint8_t)count) {
                CONSUME(EntryCodeBits(entry));
                REFILL();
                distanceBits = bits;
                entry -= EntryCodeBits(entry) * 0x101u;  // the extra bits alone are left
            }
#endif
            CONSUME_ENTRY(entry);
            unsigned distance = EntryNumber(entry, distanceBits);
            if (distance > (size_t)(out - area)) goto giveBack;
#ifdef SFX_WIDE_BITS
            entry = litlen[bits & litlenMask];
            REFILL();
#else
            REFILL();
            entry = litlen[bits & litlenMask];
#endif

            uint8_t* const end = out + length;
            if (distance >= 8) {
                CopyFar(out, out - distance, end);
            } else {
                CopyNear(out, distance, end);
            }
            out = end;
        }
    } while (in <= inLimit && out <= outLimit);
    goto leave;

giveBack:
    // A symbol the loop does not finish: the one-at-a-time decoder decodes
    // it from the start.
    in = symbolIn;
    bits = symbolBits;
    count = symbolCount;

leave:
    // Whole bytes read ahead go back.
    count &= 0xFF;
    in -= count >> 3;
    count &= 7;
    z->next = in;
    z->bitBuffer = (uint32_t)(bits & Mask(count));
    z->bitCount = count;
    z->out = out;
}

#endif
