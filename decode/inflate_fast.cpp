// The fast symbol loop of 64-bit hosts (see inflate_fast.h).
//
// Each pass refills a 64-bit bit buffer with one unaligned load to at least
// 56 bits, enough for the longest symbol with its distance and extra bits
// (15 + 5 + 15 + 13). The bit buffer at the start of a symbol is kept, so
// that the loop can leave before a symbol it does not finish.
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

static inline void Copy8(BYTE* to, const BYTE* from) {
    uint64_t v;
    memcpy(&v, from, 8);
    memcpy(to, &v, 8);
}

static inline void Copy4(BYTE* to, const BYTE* from) {
    uint32_t v;
    memcpy(&v, from, 4);
    memcpy(to, &v, 4);
}

// Copies `length` bytes from `distance` (8 or more) bytes back. Every word
// read is final when it is read; a last word that overlaps the one before
// rewrites the same bytes. Nothing is written past the match: the bytes
// there are the window's oldest, which a later distance may reach.
static inline void CopyFar(BYTE* to, unsigned distance, unsigned length) {
    const BYTE* from = to - distance;
    if (length >= 8) {
        if (length > 16) {
            for (unsigned i = 0; i + 8 < length; i += 8) Copy8(to + i, from + i);
        } else {
            Copy8(to, from);
        }
        Copy8(to + length - 8, from + length - 8);
    } else if (length >= 4) {
        Copy4(to, from);
        Copy4(to + length - 4, from + length - 4);
    } else {
        for (unsigned i = 0; i < length; i++) to[i] = from[i];
    }
}

// Copies a match byte for byte as an overlapping copy would: a distance
// below the length repeats the last `distance` bytes.
static inline void CopyWithin(BYTE* to, unsigned distance, unsigned length) {
    if (distance >= 8) {
        CopyFar(to, distance, length);
    } else if (distance == 1) {
        memset(to, to[-1], length);
    } else {
        // After a few single bytes the copy repeats a pattern that a
        // multiple of the distance of 8 or more reaches as well.
        unsigned stride = distance;
        while (stride < 8) stride += distance;
        unsigned head = stride - distance;
        if (head > length) head = length;
        const BYTE* from = to - distance;
        for (unsigned i = 0; i < head; i++) to[i] = from[i];
        if (length > head) CopyFar(to + head, stride, length - head);
    }
}

// Stands in for a missing distance code (a block of literals only): a
// length then leaves the loop, and the byte-at-a-time decoder reports it.
static const CodeTableEntry kNoDistanceCode = {OP_INVALID, 0, 0};

// Follows sub-table links from `entry` of `table` (2^tableBits entries) to
// the entry that ends the code, consuming the bits of each link. Null for
// an invalid code.
static inline const CodeTableEntry* FollowLinks(const CodeTableEntry* table, unsigned tableBits,
                                                const CodeTableEntry* entry, uint64_t* bitBuffer,
                                                unsigned* bitCount) {
    unsigned op = entry->operation;
    while (op > OP_LINK_BASE) {
        if (op == OP_INVALID) return nullptr;
        *bitBuffer >>= entry->bits;
        *bitCount -= entry->bits;
        table = LinkedTable(table, tableBits, entry);
        tableBits = op - OP_LINK_BASE;
        entry = table + (*bitBuffer & Mask(tableBits));
        op = entry->operation;
    }
    return entry;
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
    if (!distanceTable) {
        distanceTable = &kNoDistanceCode;
        distanceBits = 0;
    }
    const uint64_t distanceMask = Mask(distanceBits);

// Tops the bit buffer up to 56 bits or more; `in` must be at most inLimit.
#define REFILL()                                 \
    do {                                         \
        bitBuffer |= Load64(in) << bitCount;     \
        in += (63 - bitCount) >> 3;              \
        bitCount |= 56;                          \
    } while (0)

    if (in > inLimit || out >= outLimit) goto leave;
    REFILL();
    {
        // Each pass starts with 56 bits or more and the next symbol's entry
        // looked up; it refills once at its end, which the loop's test
        // keeps within the input.
        const CodeTableEntry* entry = literalTable + (bitBuffer & literalMask);
        do {
            // Kept so that the loop can leave before a symbol it does not finish.
            const uint64_t symbolBits = bitBuffer;
            const unsigned symbolCount = bitCount;
            unsigned op = entry->operation;
            if (op == OP_LITERAL) {
                // Up to three literals per refill (15 bits at most each).
                bitBuffer >>= entry->bits;
                bitCount -= entry->bits;
                *out++ = (BYTE)entry->value;
                entry = literalTable + (bitBuffer & literalMask);
                if (entry->operation == OP_LITERAL) {
                    bitBuffer >>= entry->bits;
                    bitCount -= entry->bits;
                    *out++ = (BYTE)entry->value;
                    entry = literalTable + (bitBuffer & literalMask);
                    if (entry->operation == OP_LITERAL) {
                        bitBuffer >>= entry->bits;
                        bitCount -= entry->bits;
                        *out++ = (BYTE)entry->value;
                        entry = literalTable + (bitBuffer & literalMask);
                    }
                }
                REFILL();
                continue;
            }
            if (op > OP_LINK_BASE) {
                entry = FollowLinks(literalTable, literalBits, entry, &bitBuffer, &bitCount);
                if (!entry) {
                    bitBuffer = symbolBits;
                    bitCount = symbolCount;
                    break;
                }
                op = entry->operation;
                if (op == OP_LITERAL) {
                    bitBuffer >>= entry->bits;
                    bitCount -= entry->bits;
                    *out++ = (BYTE)entry->value;
                    REFILL();
                    entry = literalTable + (bitBuffer & literalMask);
                    continue;
                }
            }
            if (op == OP_END_OF_BLOCK) {
                bitBuffer = symbolBits;
                bitCount = symbolCount;
                break;
            }

            // A length, then its distance. The code's bits and the extra
            // bits are consumed with one shift; the values come from the
            // bits before it.
            uint64_t before = bitBuffer;
            unsigned bits = entry->bits;
            bitBuffer >>= bits + op;
            bitCount -= bits + op;
            unsigned length = entry->value + (unsigned)((before >> bits) & Mask(op));

            entry = distanceTable + (bitBuffer & distanceMask);
            if (entry->operation > OP_LINK_BASE) {
                entry = FollowLinks(distanceTable, distanceBits, entry, &bitBuffer, &bitCount);
                if (!entry) {
                    bitBuffer = symbolBits;
                    bitCount = symbolCount;
                    break;
                }
            }
            op = entry->operation;
            before = bitBuffer;
            bits = entry->bits;
            bitBuffer >>= bits + op;
            bitCount -= bits + op;
            unsigned distance = entry->value + (unsigned)((before >> bits) & Mask(op));

            // The next symbol's lookup goes ahead of the copy.
            REFILL();
            entry = literalTable + (bitBuffer & literalMask);

            size_t position = (size_t)(out - window);
            if (distance <= position) {
                CopyWithin(out, distance, length);
                out += length;
            } else {
                // The source starts in the window's upper part (bytes of the
                // previous window, or of an earlier stream) and may wrap to
                // its start; the part after the wrap has the same distance.
                BYTE* from = out + WINDOW_SIZE - distance;
                unsigned run = (unsigned)(window + WINDOW_SIZE - from);
                if (run > length) run = length;
                if (from != out) memmove(out, from, run);
                out += run;
                if (length > run) {
                    CopyWithin(out, distance, length - run);
                    out += length - run;
                }
            }
        } while (in <= inLimit && out < outLimit);
    }
#undef REFILL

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
