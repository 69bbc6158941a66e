// Lookup tables for the prefix codes of deflate blocks.
//
// A code is decoded through a primary table indexed by its first l bits
// (the "lookup bits") and, for codes longer than l bits, through sub-tables
// that each take up to l further bits. Every table is allocated on its own,
// zero-filled, as a header, its 2^j entries, and one sub-table reference
// per entry:
//
//   [header: next table of the code] [entry 0 .. entry 2^j-1] [reference 0 .. 2^j-1]
//
// The header links to the first entry of the next table built for the same
// code, so the whole code is freed by following that chain from the
// primary table. The references sit apart from the entries so that an
// entry is four bytes on every host, one load for the decoder.
#pragma once

#include "startup/sfx_context.h"

// What a table entry stands for (its `operation`).
enum : uint8_t {
    OP_LINK_BASE = 16,    // 16 + j: the code goes on in a sub-table of j bits
    OP_LITERAL = 16,      // a literal byte, or any symbol of the code-length code
    OP_END_OF_BLOCK = 15, // symbol 256
    OP_INVALID = 99,      // no symbol: a filler pattern or symbol 286/287
    // 0 to 13: a length or distance symbol with that many extra bits
};

struct CodeTableEntry {
    uint8_t operation;
    uint8_t bits;    // bits of the code consumed at this level
    uint16_t value;  // the symbol, or the base length/distance
};

// Bytes of the entries of a table of 2^tableBits entries, padded to a whole
// number of references.
inline size_t TableEntryBytes(unsigned tableBits) {
    return ((sizeof(CodeTableEntry) << tableBits) + sizeof(void*) - 1) & ~(sizeof(void*) - 1);
}

// Where a table of 2^tableBits entries keeps its sub-table references.
inline const CodeTableEntry* const* TableReferences(const CodeTableEntry* table, unsigned tableBits) {
    return (const CodeTableEntry* const*)((const char*)table + TableEntryBytes(tableBits));
}

// The sub-table that `entry`, a link (OP_LINK_BASE + j) of `table`, leads to.
inline const CodeTableEntry* LinkedTable(const CodeTableEntry* table, unsigned tableBits,
                                         const CodeTableEntry* entry) {
    return TableReferences(table, tableBits)[entry - table];
}

enum BuildResult : int {
    BUILD_COMPLETE = 0,    // a complete code, an empty one, or one 1-bit code
    BUILD_INCOMPLETE = 1,  // tables built; filler patterns decode as invalid
    BUILD_OVERSUBSCRIBED = 2,  // nothing built
};

// Builds the tables of the code whose bit lengths (0 to 15, 0: unused) are
// `lengths[0..count)`. Symbols below `simpleCount` stand for themselves
// (256 is the end of the block); symbol s above them stands for base
// bases[s - simpleCount] with extraBits[s - simpleCount] extra bits.
// *lookupBits carries the requested primary width in and the width used out.
// An empty code yields *root = null and width 0. Returns a BuildResult; on
// BUILD_INCOMPLETE the tables exist and the caller frees them. No memory for
// a table frees what this code had and ends in FatalError.
int BuildDecodeTable(const uint8_t* lengths, unsigned count, unsigned simpleCount,
                     const uint16_t* bases, const uint8_t* extraBits,
                     CodeTableEntry** root, unsigned* lookupBits);

// Frees every table of the chain that starts at `root` (null frees nothing).
void FreeDecodeTables(CodeTableEntry* root);
