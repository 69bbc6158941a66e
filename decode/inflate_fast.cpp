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

    if (in > inLimit || out > outLimit) goto leave;
    REFILL();
    // The entry of the next symbol is looked up ahead, as soon as its bits
    // are in, so that its load overlaps the work on the current one.
    uint32_t entry;
    entry = litlen[bits & litlenMask];
    do {
        if (entry & ENTRY_LITERAL) {
            // A primary literal takes at most LITLEN_TABLE_BITS bits, and a
            // refill serves several of them.
            uint8_t literal = (uint8_t)EntryValue(entry);
            CONSUME(EntryTotalBits(entry));
            entry = litlen[bits & litlenMask];
            *out++ = literal;
#ifdef SFX_WIDE_BITS
            // Three literals take at most 33 of the 56 bits: the entry
            // after them is looked up with all its bits in.
            if (entry & ENTRY_LITERAL) {
                literal = (uint8_t)EntryValue(entry);
                CONSUME(EntryTotalBits(entry));
                entry = litlen[bits & litlenMask];
                *out++ = literal;
                if (entry & ENTRY_LITERAL) {
                    literal = (uint8_t)EntryValue(entry);
                    CONSUME(EntryTotalBits(entry));
                    entry = litlen[bits & litlenMask];
                    *out++ = literal;
                }
            }
            REFILL();
#else
            // Of 24 bits two literals may leave too few for the next
            // entry: it is looked up after the refill.
            if (entry & ENTRY_LITERAL) {
                CONSUME(EntryTotalBits(entry));
                *out++ = (uint8_t)EntryValue(entry);
                REFILL();
                entry = litlen[bits & litlenMask];
            } else {
                REFILL();
            }
#endif
            continue;
        }

        {
            // Where to go back to if the symbol cannot be finished here.
            const uint8_t* const symbolIn = in;
            const BitWord symbolBits = bits;
            const unsigned symbolCount = count;

            if (entry & ENTRY_SUBTABLE) {
                CONSUME(LITLEN_TABLE_BITS);
                entry = litlen[EntryValue(entry) + (bits & Mask(EntryCodeBits(entry)))];
                if (entry & ENTRY_LITERAL) {
                    CONSUME(EntryTotalBits(entry));
                    *out++ = (uint8_t)EntryValue(entry);
                    REFILL();
                    entry = litlen[bits & litlenMask];
                    continue;
                }
            }
            if (entry & ENTRY_EXCEPTIONAL) {  // end of block, or invalid
                in = symbolIn;
                bits = symbolBits;
                count = symbolCount;
                break;
            }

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
            total = EntryTotalBits(entry);
#ifndef SFX_WIDE_BITS
            if (total > count && !(entry & ENTRY_EXCEPTIONAL)) {
                unsigned codeBits = EntryCodeBits(entry);
                CONSUME(codeBits);
                REFILL();
                total -= codeBits;
                entry &= ~0xF00u;  // the extra bits alone are left
            }
#endif
            unsigned distance = EntryValue(entry) + (unsigned)((bits & Mask(total)) >> EntryCodeBits(entry));
            if ((entry & ENTRY_EXCEPTIONAL) || distance > (size_t)(out - area)) {
                in = symbolIn;
                bits = symbolBits;
                count = symbolCount;
                break;
            }
            CONSUME(total);
            REFILL();
            entry = litlen[bits & litlenMask];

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
        }
    } while (in <= inLimit && out <= outLimit);

leave:
    // Whole bytes read ahead go back.
    in -= count >> 3;
    count &= 7;
    z->next = in;
    z->bitBuffer = (uint32_t)(bits & Mask(count));
    z->bitCount = count;
    z->out = out;
}

#endif
