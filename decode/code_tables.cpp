// Building and freeing the lookup tables of one prefix code.
//
// Format notes:
// - Codes are canonical (RFC 1951): by length, then by symbol. A table is
//   indexed by the code's bits in stream order, first bit lowest, so the
//   codes are walked with a bit-reversed counter.
// - An incomplete code is completed with filler codes of its longest length
//   that decode as invalid. Callers decide whether such a code is acceptable;
//   a single code of one bit counts as complete (its other pattern is then
//   invalid), which is what a lone distance code needs.
// - A sub-table is as small as the codes under its prefix allow, but never
//   wider than the primary table, so one level takes at most l bits.
#include "decode/code_tables.h"

#include "startup/error_trap.h"

enum : unsigned {
    MAX_CODE_BITS = 15,
    MAX_CODE_SYMBOLS = 288,
};

// The header in front of a table: the next table of the same code.
static inline CodeTableEntry** Header(const CodeTableEntry* table) {
    return (CodeTableEntry**)table - 1;
}

void FreeDecodeTables(CodeTableEntry* root) {
    while (root) {
        CodeTableEntry** header = Header(root);
        root = *header;
        LocalFree(header);
    }
}

// Allocates a zero-filled table of 2^bits entries and appends it to the
// chain ending in *chainTail. Out of memory: frees the chain from `first`
// and does not return.
static CodeTableEntry* NewTable(unsigned bits, CodeTableEntry* first, CodeTableEntry** chainTail) {
    size_t bytes = sizeof(CodeTableEntry*) + TableEntryBytes(bits) + (sizeof(CodeTableEntry*) << bits);
    CodeTableEntry** header = (CodeTableEntry**)LocalAlloc(LPTR, bytes);
    if (!header) {
        FreeDecodeTables(first);
        FatalError("not enough memory");
    }
    CodeTableEntry* table = (CodeTableEntry*)(header + 1);
    if (*chainTail) *Header(*chainTail) = table;
    *chainTail = table;
    return table;
}

// Width of a new sub-table starting at bit `start` for a code of `length`
// bits, of which `remaining` (this one included) are still to be placed:
// the smallest width whose patterns the codes under this prefix fill, up to
// `limit` bits.
static unsigned SubTableBits(const unsigned* lengthCount, unsigned length, unsigned remaining,
                             unsigned start, unsigned limit) {
    unsigned bits = length - start;
    unsigned patterns = 1u << bits;
    if (patterns <= remaining || bits >= limit) return bits;
    patterns -= remaining;
    unsigned k = length;
    while (++bits < limit) {
        patterns <<= 1;
        if (patterns <= lengthCount[++k]) break;
        patterns -= lengthCount[k];
    }
    return bits;
}

int BuildDecodeTable(const uint8_t* lengths, unsigned count, unsigned simpleCount,
                     const uint16_t* bases, const uint8_t* extraBits,
                     CodeTableEntry** root, unsigned* lookupBits) {
    unsigned lengthCount[MAX_CODE_BITS + 1] = {0};
    for (unsigned s = 0; s < count; s++) lengthCount[lengths[s]]++;
    if (lengthCount[0] == count) {
        *root = nullptr;
        *lookupBits = 0;
        return BUILD_COMPLETE;
    }

    unsigned shortest = 1, longest = MAX_CODE_BITS;
    while (lengthCount[shortest] == 0) shortest++;
    while (lengthCount[longest] == 0) longest--;
    unsigned l = *lookupBits;
    if (l < shortest) l = shortest;
    if (l > longest) l = longest;
    *lookupBits = l;

    // Count the free patterns from the shortest length down; what is left
    // at the longest length becomes filler codes.
    int unused = 1 << shortest;
    for (unsigned k = shortest; k < longest; k++) {
        unused -= (int)lengthCount[k];
        if (unused < 0) return BUILD_OVERSUBSCRIBED;
        unused <<= 1;
    }
    unused -= (int)lengthCount[longest];
    if (unused < 0) return BUILD_OVERSUBSCRIBED;
    unsigned fillers = (unsigned)unused;
    lengthCount[longest] += fillers;

    // The used symbols in canonical order.
    uint16_t symbols[MAX_CODE_SYMBOLS];
    unsigned offset[MAX_CODE_BITS + 2];
    offset[shortest] = 0;
    for (unsigned k = shortest; k <= longest; k++) offset[k + 1] = offset[k] + lengthCount[k];
    for (unsigned s = 0; s < count; s++) {
        if (lengths[s]) symbols[offset[lengths[s]]++] = (uint16_t)s;
    }
    unsigned symbolCount = count - lengthCount[0];

    // Place the codes one after another. Depth d holds the table being
    // filled at that level, the bit it starts at, its size and the code
    // bits that led to it.
    CodeTableEntry* table[MAX_CODE_BITS];
    unsigned tableBits[MAX_CODE_BITS];
    unsigned prefix[MAX_CODE_BITS];
    CodeTableEntry* first = nullptr;
    CodeTableEntry* chainTail = nullptr;
    int depth = -1;
    int start = -(int)l;
    unsigned code = 0;  // the current code, first bit lowest
    unsigned placed = 0;

    for (unsigned k = shortest; k <= longest; k++) {
        for (unsigned left = lengthCount[k]; left > 0; left--) {
            // Open sub-tables until the code ends within the current level.
            while ((int)k > start + (int)l) {
                depth++;
                start += (int)l;
                unsigned limit = longest - (unsigned)start;
                if (limit > l) limit = l;
                unsigned bits = SubTableBits(lengthCount, k, left, (unsigned)start, limit);
                CodeTableEntry* t = NewTable(bits, first, &chainTail);
                if (!first) first = t;
                table[depth] = t;
                tableBits[depth] = bits;
                prefix[depth] = code & ((1u << start) - 1);
                if (depth > 0) {
                    CodeTableEntry* parent = table[depth - 1];
                    unsigned index = (code >> (start - (int)l)) & ((1u << l) - 1);
                    parent[index].operation = (uint8_t)(OP_LINK_BASE + bits);
                    parent[index].bits = (uint8_t)l;
                    ((const CodeTableEntry**)TableReferences(parent, tableBits[depth - 1]))[index] = t;
                }
            }

            CodeTableEntry entry;
            entry.bits = (uint8_t)(k - (unsigned)start);
            entry.value = 0;
            if (placed >= symbolCount) {
                entry.operation = OP_INVALID;
            } else {
                unsigned s = symbols[placed++];
                if (s < simpleCount) {
                    entry.operation = s < 256 ? OP_LITERAL : OP_END_OF_BLOCK;
                    entry.value = (uint16_t)s;
                } else {
                    entry.operation = extraBits[s - simpleCount];
                    entry.value = bases[s - simpleCount];
                }
            }
            unsigned step = 1u << entry.bits;
            for (unsigned i = code >> start; i < (1u << tableBits[depth]); i += step) table[depth][i] = entry;

            // Next code: increment the k-bit code in reversed bit order.
            unsigned bit = 1u << (k - 1);
            while (code & bit) {
                code ^= bit;
                bit >>= 1;
            }
            code ^= bit;

            // Leave the tables whose prefix the next code no longer shares.
            while (depth > 0 && (code & ((1u << start) - 1)) != prefix[depth]) {
                depth--;
                start -= (int)l;
            }
        }
    }

    *root = first;
    return fillers != 0 && longest > 1 ? BUILD_INCOMPLETE : BUILD_COMPLETE;
}
