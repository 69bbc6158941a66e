// Lookup tables for the prefix codes of deflate blocks.
//
// A code is decoded through a primary table indexed by its first bits (the
// table's width) and, for longer codes, a sub-table behind the primary one
// in the same array, indexed by the bits that follow. Every entry is one
// 32-bit word that says all the decoder needs, so that a symbol costs one
// load:
//
//   bits 31..16  value: a literal byte, a length or distance base, a
//                precode symbol, or a sub-table's index in the array
//   bit  15      ENTRY_LITERAL
//   bit  14      ENTRY_EXCEPTIONAL: end of block, sub-table link or invalid
//   bit  13      ENTRY_SUBTABLE (with ENTRY_EXCEPTIONAL)
//   bit  12      ENTRY_END_OF_BLOCK (with ENTRY_EXCEPTIONAL)
//   bits 11..8   the codeword's length at this level; for a link, the
//                sub-table's width
//   bits  7..0   bits to consume: codeword and extra bits together; for a
//                link, the primary width
//
// The arrays are fixed and sized for the largest table any code can need,
// so building never allocates and never fails for want of memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum : uint32_t {
    ENTRY_LITERAL = 0x8000,
    ENTRY_EXCEPTIONAL = 0x4000,
    ENTRY_SUBTABLE = 0x2000,
    ENTRY_END_OF_BLOCK = 0x1000,
    ENTRY_INVALID = ENTRY_EXCEPTIONAL,  // a pattern no code of the table has
};

inline unsigned EntryValue(uint32_t entry) { return entry >> 16; }
inline unsigned EntryCodeBits(uint32_t entry) { return (entry >> 8) & 15; }
inline unsigned EntryTotalBits(uint32_t entry) { return entry & 0xFF; }

enum : unsigned {
    LITLEN_TABLE_BITS = 11,
    DISTANCE_TABLE_BITS = 8,
    PRECODE_TABLE_BITS = 7,
    // The most entries a table of each code can take, sub-tables included
    // (for 288 symbols with a 11-bit primary table, 32 with 8 and 19 with 7,
    // codewords of at most 15 and 7 bits).
    LITLEN_TABLE_SIZE = 2342,
    DISTANCE_TABLE_SIZE = 402,
    PRECODE_TABLE_SIZE = 128,
};

// The tables of the block being decoded, and which kind of block built them.
struct InflateTables {
    uint32_t litlen[LITLEN_TABLE_SIZE];
    uint32_t distance[DISTANCE_TABLE_SIZE];
    uint32_t precode[PRECODE_TABLE_SIZE];
    bool holdFixedCodes;  // litlen and distance hold the fixed codes
};

enum BuildResult : int {
    BUILD_COMPLETE = 0,        // a complete code, or one 1-bit code
    BUILD_INCOMPLETE = 1,      // built; patterns of no code decode as invalid
    BUILD_OVERSUBSCRIBED = 2,  // nothing built
    BUILD_EMPTY = 3,           // no code at all; every pattern is invalid
};

// What the symbols of a code stand for.
enum CodeKind { CODE_LITLEN, CODE_DISTANCE, CODE_PRECODE };

// Builds the table of the code whose bit lengths (0 to 15, 0: unused) are
// `lengths[0..count)` into `table`, a primary table of 2^tableBits entries
// followed by room for its sub-tables (`tableSize` entries in all). Returns
// a BuildResult.
int BuildDecodeTable(uint32_t* table, unsigned tableBits, unsigned tableSize, CodeKind kind,
                     const uint8_t* lengths, unsigned count);
