// The fast symbol loop (see inflate_fast.h).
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
    WORD_BITS = 8 * sizeof(BitWord),
    // Bits a refill guarantees: all whole bytes that fit.
    REFILLED_BITS = WORD_BITS - 8,
};

static inline BitWord LoadWord(const uint8_t* p) {
    BitWord word;
    memcpy(&word, p, sizeof word);
    return word;
}

static inline void Copy8(uint8_t* to, const uint8_t* from) {
    uint64_t word;
    memcpy(&word, from, 8);
    memcpy(to, &word, 8);
}

static inline BitWord Mask(unsigned n) { return ((BitWord)1 << n) - 1; }

// Tops the bit buffer up with the whole bytes that fit. The bytes go in
// where the buffer's count says; bits above the count may already hold the
// start of the next byte, which the load puts there again unchanged.
#define REFILL()                                   \
    do {                                           \
        bits |= LoadWord(in) << count;             \
        in += (WORD_BITS - 1 - count) >> 3;        \
        count |= REFILLED_BITS;                    \
    } while (0)

#define CONSUME(n)          \
    do {                    \
        bits >>= (n);       \
        count -= (n);       \
    } while (0)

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

    while (in <= inLimit && out <= outLimit) {
        REFILL();
        uint32_t entry = litlen[bits & litlenMask];
        if (entry & ENTRY_LITERAL) {
            // A primary literal takes at most LITLEN_TABLE_BITS bits: a
            // refill serves several.
            CONSUME(EntryCodeBits(entry));
            *out++ = (uint8_t)EntryValue(entry);
            entry = litlen[bits & litlenMask];
            if (!(entry & ENTRY_LITERAL)) continue;
            CONSUME(EntryCodeBits(entry));
            *out++ = (uint8_t)EntryValue(entry);
#ifdef SFX_WIDE_BITS
            entry = litlen[bits & litlenMask];
            if (!(entry & ENTRY_LITERAL)) continue;
            CONSUME(EntryCodeBits(entry));
            *out++ = (uint8_t)EntryValue(entry);
            entry = litlen[bits & litlenMask];
            if (!(entry & ENTRY_LITERAL)) continue;
            CONSUME(EntryCodeBits(entry));
            *out++ = (uint8_t)EntryValue(entry);
#endif
            continue;
        }

        // Where to go back to if the symbol cannot be finished here.
        const uint8_t* const symbolIn = in;
        const BitWord symbolBits = bits;
        const unsigned symbolCount = count;

        if (entry & ENTRY_SUBTABLE) {
            CONSUME(LITLEN_TABLE_BITS);
            entry = litlen[EntryValue(entry) + (bits & Mask(EntryCodeBits(entry)))];
            if (entry & ENTRY_LITERAL) {
                CONSUME(EntryCodeBits(entry));
                *out++ = (uint8_t)EntryValue(entry);
                continue;
            }
        }
        if (entry & ENTRY_EXCEPTIONAL) goto rewind;  // end of block, or invalid

        {
            // Length: codeword and extra bits together.
            unsigned total = EntryTotalBits(entry);
            unsigned length = EntryValue(entry) + (unsigned)((bits & Mask(total)) >> EntryCodeBits(entry));
            CONSUME(total);
#ifndef SFX_WIDE_BITS
            REFILL();
#endif
            entry = distances[bits & distanceMask];
            if (entry & ENTRY_SUBTABLE) {
                CONSUME(DISTANCE_TABLE_BITS);
                entry = distances[EntryValue(entry) + (bits & Mask(EntryCodeBits(entry)))];
            }
            if (entry & ENTRY_EXCEPTIONAL) goto rewind;
            total = EntryTotalBits(entry);
#ifndef SFX_WIDE_BITS
            if (total > count) {
                unsigned codeBits = EntryCodeBits(entry);
                CONSUME(codeBits);
                REFILL();
                total -= codeBits;
                entry &= ~0xF00u;  // the extra bits alone are left
            }
#endif
            unsigned distance = EntryValue(entry) + (unsigned)((bits & Mask(total)) >> EntryCodeBits(entry));
            if (distance > (size_t)(out - area)) goto rewind;
            CONSUME(total);

            const uint8_t* from = out - distance;
            uint8_t* const end = out + length;
            if (distance >= 8) {
                do {
                    Copy8(out, from);
                    out += 8;
                    from += 8;
                } while (out < end);
            } else if (distance == 1) {
                uint64_t pattern = 0x0101010101010101ull * *from;
                do {
                    memcpy(out, &pattern, 8);
                    out += 8;
                } while (out < end);
            } else {
                do {
                    *out++ = *from++;
                } while (out < end);
            }
            out = end;
            continue;
        }

    rewind:
        in = symbolIn;
        bits = symbolBits;
        count = symbolCount;
        break;
    }

    // Whole bytes read ahead go back.
    in -= count >> 3;
    count &= 7;
    z->next = in;
    z->bitBuffer = (uint32_t)(bits & Mask(count));
    z->bitCount = count;
    z->out = out;
}

#endif
