// The fast symbol loop of 64-bit hosts (see inflate_fast.h).
//
// Each pass refills a 64-bit bit buffer with one unaligned load to at least
// 56 bits, enough for the longest symbol with its distance and extra bits
// (15 + 5 + 15 + 13). A symbol's bits are only looked at until the symbol
// is known to be finished here, then consumed at once, so leaving before a
// symbol needs no undo.
#include "decode/inflate_fast.h"

#ifdef SFX_INFLATE_FAST

#include <string.h>

static inline uint64_t Load64(const BYTE* p) {
    uint64_t v;
    memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

static inline uint64_t Mask(unsigned n) {
    return ((uint64_t)1 << n) - 1;
}

// Copies a match whose source lies wholly before `to` in the window
// (distance = to - from), byte for byte as an overlapping copy would.
static inline void CopyWithin(BYTE* to, const BYTE* from, unsigned length) {
    size_t distance = (size_t)(to - from);
    if (distance >= 8) {
        if (length >= 8) {
            // Words whose sources are always already final; the last word
            // overlaps the one before it and rewrites the same bytes.
            unsigned i = 0;
            do {
                memcpy(to + i, from + i, 8);
                i += 8;
            } while (i + 8 <= length);
            if (i < length) memcpy(to + length - 8, from + length - 8, 8);
        } else if (length >= 4) {
            memcpy(to, from, 4);
            memcpy(to + length - 4, from + length - 4, 4);
        } else {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    } else if (distance == 1) {
        memset(to, to[-1], length);
    } else {
        do {
            *to++ = *from++;
        } while (--length);
    }
}

void DecodeSymbolsFast(const CodeTableEntry* literalTable, const CodeTableEntry* distanceTable,
                       unsigned literalBits, unsigned distanceBits) {
    const BYTE* in = sfx.inputNext;
    const BYTE* const inStart = in;
    const BYTE* const inLimit = in + sfx.inputCount - FAST_INPUT_MARGIN;
    BYTE* const window = sfx.window;
    BYTE* out = window + sfx.windowPos;
    BYTE* const outLimit = window + FAST_WINDOW_LIMIT;
    uint64_t bitBuffer = sfx.bitBuffer;
    unsigned bitCount = sfx.bitCount;
    const uint64_t literalMask = Mask(literalBits);
    const uint64_t distanceMask = Mask(distanceBits);

    while (in <= inLimit && out < outLimit) {
        bitBuffer |= Load64(in) << bitCount;
        in += (63 - bitCount) >> 3;
        bitCount |= 56;

        const CodeTableEntry* entry = literalTable + (bitBuffer & literalMask);
        unsigned used = 0;
        unsigned op = entry->operation;
        while (op > OP_LINK_BASE) {
            if (op == OP_INVALID) goto leave;
            used += entry->bits;
            entry = entry->next + ((bitBuffer >> used) & Mask(op - OP_LINK_BASE));
            op = entry->operation;
        }
        used += entry->bits;
        if (op == OP_LITERAL) {
            *out++ = (BYTE)entry->value;
            bitBuffer >>= used;
            bitCount -= used;
            continue;
        }
        if (op == OP_END_OF_BLOCK || !distanceTable) goto leave;

        unsigned length = entry->value + (unsigned)((bitBuffer >> used) & Mask(op));
        used += op;

        entry = distanceTable + ((bitBuffer >> used) & distanceMask);
        op = entry->operation;
        while (op > OP_LINK_BASE) {
            if (op == OP_INVALID) goto leave;
            used += entry->bits;
            entry = entry->next + ((bitBuffer >> used) & Mask(op - OP_LINK_BASE));
            op = entry->operation;
        }
        used += entry->bits;
        unsigned distance = entry->value + (unsigned)((bitBuffer >> used) & Mask(op));
        used += op;
        bitBuffer >>= used;
        bitCount -= used;

        size_t position = (size_t)(out - window);
        if (distance <= position) {
            CopyWithin(out, out - distance, length);
            out += length;
        } else {
            // The source starts in the window's upper part (bytes of the
            // previous window, or of an earlier stream) and may wrap to its
            // start; the part after the wrap has the same distance again.
            BYTE* from = out + WINDOW_SIZE - distance;
            unsigned run = (unsigned)(window + WINDOW_SIZE - from);
            if (run > length) run = length;
            if (from != out) memmove(out, from, run);
            out += run;
            if (length > run) {
                CopyWithin(out, window, length - run);
                out += length - run;
            }
        }
    }

leave:
    // Give back the whole bytes fetched ahead, but only bytes this loop took
    // from the buffer: the ones fetched before it may precede a refill.
    size_t ahead = bitCount >> 3;
    size_t taken = (size_t)(in - inStart);
    if (ahead > taken) ahead = taken;
    in -= ahead;
    bitCount -= (unsigned)(ahead * 8);
    sfx.bitBuffer = (uint32_t)(bitBuffer & Mask(bitCount));
    sfx.bitCount = (uint16_t)bitCount;
    if (in != inStart) sfx.inputByte = in[-1];
    sfx.inputCount -= (int)(in - inStart);
    sfx.inputNext = in;
    sfx.windowPos = (uint16_t)(out - window);
}

#endif
