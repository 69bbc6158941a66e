// Building the lookup table of one prefix code.
//
// Format notes:
// - Codes are canonical (RFC 1951): by length, then by symbol. A table is
//   indexed by the code's bits in stream order, first bit lowest, so each
//   codeword is bit-reversed before it is placed.
// - Patterns that no codeword of an incomplete code covers decode as
//   invalid. Callers decide whether such a code is acceptable; a single
//   code of one bit counts as complete (its other pattern is then invalid),
//   which is what a lone distance code needs.
// - A sub-table is as small as the codewords under its prefix allow, so a
//   long codeword costs one primary and one sub-table lookup.
#include "decode/code_tables.h"

#include <string.h>

enum : unsigned {
    MAX_CODE_BITS = 15,
    MAX_CODE_SYMBOLS = 288,
};

// Length symbols 257 to 285 (286 and 287 never occur).
static const uint16_t kLengthBase[29] = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
static const uint8_t kLengthExtra[29] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Distance symbols 0 to 29 (30 and 31 never occur).
static const uint16_t kDistanceBase[30] = {
    1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const uint8_t kDistanceExtra[30] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The entry of `symbol` of a code of `kind` whose codeword takes `bits`
// bits at the level the entry is on.
static uint32_t SymbolEntry(CodeKind kind, unsigned symbol, unsigned bits) {
    unsigned value = symbol, flags = 0, extra = 0;
    if (kind == CODE_LITLEN) {
        if (symbol < 256) {
            flags = ENTRY_LITERAL;
        } else if (symbol == 256) {
            flags = ENTRY_EXCEPTIONAL | ENTRY_END_OF_BLOCK;
        } else if (symbol < 286) {
            value = kLengthBase[symbol - 257];
            extra = kLengthExtra[symbol - 257];
        } else {
            flags = ENTRY_INVALID;
        }
    } else if (kind == CODE_DISTANCE) {
        if (symbol < 30) {
            value = kDistanceBase[symbol];
            extra = kDistanceExtra[symbol];
        } else {
            flags = ENTRY_INVALID;
        }
    }
    return (uint32_t)value << 16 | flags | bits << 8 | (bits + extra);
}

// The next codeword of `bits` bits after the one whose bit-reversed form is
// `reversed`, also bit-reversed: the carry runs down from the top bit. (A
// longer length appends zeros to the codeword, which leaves the reversed
// form as it is.)
static unsigned NextReversed(unsigned reversed, unsigned bits) {
    unsigned bit = 1u << (bits - 1);
    while (reversed & bit) bit >>= 1;
    return (reversed & (bit - 1)) | bit;
}

// Widens a primary table filled for codewords of up to `from` bits to
// `to` bits: codewords shorter than the width repeat every 2^width entries.
static void Widen(uint32_t* table, unsigned from, unsigned to) {
    for (; from < to; from++) memcpy(table + (1u << from), table, sizeof(uint32_t) << from);
}

// Writes `entry` at every index of `table` (2^tableBits entries) whose low
// `bits` bits are `pattern`.
static void Replicate(uint32_t* table, unsigned tableBits, unsigned pattern, unsigned bits, uint32_t entry) {
    for (unsigned i = pattern; i < 1u << tableBits; i += 1u << bits) table[i] = entry;
}

int BuildDecodeTable(uint32_t* table, unsigned tableBits, unsigned tableSize, CodeKind kind,
                     const uint8_t* lengths, unsigned count) {
    unsigned lengthCount[MAX_CODE_BITS + 1] = {0};
    for (unsigned s = 0; s < count; s++) lengthCount[lengths[s]]++;

    unsigned primarySize = 1u << tableBits;
    if (lengthCount[0] == count) {
        for (unsigned i = 0; i < primarySize; i++) table[i] = ENTRY_INVALID;
        return BUILD_EMPTY;
    }

    int left = 1;
    for (unsigned bits = 1; bits <= MAX_CODE_BITS; bits++) {
        left = (left << 1) - (int)lengthCount[bits];
        if (left < 0) return BUILD_OVERSUBSCRIBED;
    }
    bool single = lengthCount[0] == count - 1 && lengthCount[1] == 1;
    int result = left == 0 || single ? BUILD_COMPLETE : BUILD_INCOMPLETE;

    // The symbols in canonical order: by length, then by symbol.
    uint16_t sorted[MAX_CODE_SYMBOLS];
    unsigned offset[MAX_CODE_BITS + 2] = {0};
    for (unsigned bits = 1; bits <= MAX_CODE_BITS; bits++) offset[bits + 1] = offset[bits] + lengthCount[bits];
    for (unsigned s = 0; s < count; s++) {
        if (lengths[s]) sorted[offset[lengths[s]]++] = (uint16_t)s;
    }
    unsigned used = lengthCount[0] == count ? 0 : count - lengthCount[0];

    // The primary table grows with the codeword lengths: while the lengths
    // go up to `filledBits`, it has 2^filledBits entries, each codeword in
    // one of them; a longer length first repeats them (patterns that no
    // codeword covers stay invalid).
    table[0] = ENTRY_INVALID;
    unsigned filledBits = 0;
    unsigned reversed = 0;                // the next codeword, bit-reversed
    unsigned next = primarySize;          // where the next sub-table goes
    unsigned subtablePrefix = ~0u;        // the primary index of the current sub-table
    unsigned subtableStart = 0, subtableBits = 0;
    for (unsigned i = 0; i < used; i++) {
        unsigned symbol = sorted[i];
        unsigned bits = lengths[symbol];
        unsigned codeword = reversed;
        reversed = NextReversed(reversed, bits);
        lengthCount[bits]--;  // now the count of codewords of this length still to place

        if (bits <= tableBits) {
            Widen(table, filledBits, bits);
            filledBits = bits;
            table[codeword] = SymbolEntry(kind, symbol, bits);
            continue;
        }
        Widen(table, filledBits, tableBits);
        filledBits = tableBits;
        unsigned prefix = codeword & (primarySize - 1);
        if (prefix != subtablePrefix) {
            // A new sub-table: as wide as the codewords under this prefix
            // (this one and those of its length and longer that follow)
            // fill, so that none of them needs a third level.
            subtableBits = bits - tableBits;
            int room = (1 << subtableBits) - 1 - (int)lengthCount[bits];
            while (room > 0 && tableBits + subtableBits < MAX_CODE_BITS) {
                subtableBits++;
                room = (room << 1) - (int)lengthCount[tableBits + subtableBits];
            }
            subtableStart = next;
            next += 1u << subtableBits;
            if (next > tableSize) return BUILD_OVERSUBSCRIBED;
            for (unsigned k = subtableStart; k < next; k++) table[k] = ENTRY_INVALID;
            table[prefix] = (uint32_t)subtableStart << 16 | ENTRY_EXCEPTIONAL | ENTRY_SUBTABLE |
                            subtableBits << 8 | tableBits;
            subtablePrefix = prefix;
        }
        Replicate(table + subtableStart, subtableBits, codeword >> tableBits, bits - tableBits,
                  SymbolEntry(kind, symbol, bits - tableBits));
    }
    Widen(table, filledBits, tableBits);
    return result;
}
