// The inflate decoder: one raw deflate stream (RFC 1951) through the window.
//
// Input comes from NextByte one byte at a time into a 32-bit bit buffer,
// only as far as the next step needs. Decoded bytes go into the 32 KiB
// window, which FlushWindow hands to the output side each time it fills and
// once more at the end of the stream. Each block builds the tables of its
// codes (code_tables.cpp) and frees them when it ends.
//
// Results: 0 the stream ended with its last block; 1 a data error; 2 block
// type 3 or an over-subscribed code. A non-zero result leaves at once: the
// bytes decoded since the last window flush are not flushed.
//
// Format notes:
// - Distances are not checked against the bytes produced so far: a distance
//   that reaches before the stream's start copies what the window holds.
// - The fixed distance code is incomplete (30 of 32 patterns) and accepted;
//   an incomplete dynamic code is a data error, except a single 1-bit code.
// - Code lengths form one sequence over the literal/length and distance
//   lengths, so a repeat may run from one into the other.
// - Before every symbol the decoder fetches the full lookup width, so at the
//   end of a stream it may fetch up to two bytes beyond it. When the input
//   is used up, NextByte leaves the last byte in inputByte and the decoder
//   merges it again. A well-formed stream only looks at such bytes: it
//   never needs a third one and never consumes their bits. A stream that
//   does either ran past its input and fails as a data error, so a damaged
//   stream always ends.
#include "decode/inflate.h"

#include <string.h>

#include "archive/byte_source.h"
#include "decode/code_tables.h"
#include "decode/inflate_fast.h"
#include "output/output_sink.h"

enum : unsigned {
    MAX_LITERAL_CODES = 286,
    MAX_DISTANCE_CODES = 30,
    FIXED_LITERAL_CODES = 288,
    CODE_LENGTH_CODES = 19,
    MAX_PHANTOM_BYTES = 2,
};

// Requested primary table widths.
enum : unsigned {
    DYNAMIC_LITERAL_BITS = 9,
    DYNAMIC_DISTANCE_BITS = 6,
    FIXED_LITERAL_BITS = 7,
    FIXED_DISTANCE_BITS = 5,
    CODE_LENGTH_BITS = 7,
};

// Length symbols 257 to 285, and 286/287 which never occur.
static const uint16_t kLengthBase[31] = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0, 0};
static const uint8_t kLengthExtra[31] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, OP_INVALID, OP_INVALID};

// Distance symbols 0 to 29.
static const uint16_t kDistanceBase[30] = {
    1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const uint8_t kDistanceExtra[30] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The order in which a dynamic block lists the code-length code's lengths.
static const uint8_t kCodeLengthOrder[CODE_LENGTH_CODES] = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Bytes merged from a used-up input in the current stream.
static unsigned phantomBytes;

// The tables of the block being decoded. They are kept here, not only on
// the stack, so that a stream abandoned through the error trap (the user's
// abort while its output is written) frees them when the next one starts.
static CodeTableEntry* literalRoot;
static CodeTableEntry* distanceRoot;
static CodeTableEntry* codeLengthRoot;

static void FreeBlockTables() {
    FreeDecodeTables(literalRoot);
    FreeDecodeTables(distanceRoot);
    FreeDecodeTables(codeLengthRoot);
    literalRoot = distanceRoot = codeLengthRoot = nullptr;
}

// ---------------------------------------------------------------------------
// Bit input

static inline uint32_t LowBits(unsigned n) {
    return sfx.bitBuffer & ((1u << n) - 1);
}

// Makes sure at least n bits (n <= 16) are buffered. False when that would
// take a third byte beyond the end of the input.
static bool NeedBits(unsigned n) {
    while (sfx.bitCount < n) {
        if (NextByte(&sfx.inputByte) == 0 && ++phantomBytes > MAX_PHANTOM_BYTES) return false;
        sfx.bitBuffer |= (uint32_t)sfx.inputByte << sfx.bitCount;
        sfx.bitCount += 8;
    }
    return true;
}

static inline void DropBits(unsigned n) {
    sfx.bitBuffer >>= n;
    sfx.bitCount = (uint16_t)(sfx.bitCount - n);
}

// ---------------------------------------------------------------------------
// Output

void FlushWindow(unsigned count) {
    const BYTE* from = sfx.window;
    while (count > 0) {
        unsigned piece = IO_BLOCK_SIZE - sfx.outputCount;
        if (piece > count) piece = count;
        unsigned stored = piece;
        if (sfx.decodingToMemory) {
            // Never store at or beyond the end of the caller's block.
            size_t room = sfx.outputLimit > sfx.outputPointer ? (size_t)(sfx.outputLimit - sfx.outputPointer) : 0;
            if (stored > room) stored = (unsigned)room;
        }
        if (stored > 0) {
            memcpy(sfx.outputPointer, from, stored);
            sfx.outputPointer += stored;
        }
        sfx.outputCount += piece;
        from += piece;
        count -= piece;
        if (sfx.outputCount == IO_BLOCK_SIZE) FlushOutput();
    }
}

static inline void PutByte(BYTE b) {
    sfx.window[sfx.windowPos++] = b;
    if (sfx.windowPos == WINDOW_SIZE) {
        FlushWindow(WINDOW_SIZE);
        sfx.windowPos = 0;
    }
}

// Copies `length` bytes from `distance` back, one at a time so that an
// overlapping copy repeats its pattern, in runs that stop at the window's
// end on either side.
static void CopyMatch(unsigned length, unsigned distance) {
    BYTE* window = sfx.window;
    unsigned to = sfx.windowPos;
    unsigned from = (to - distance) & (WINDOW_SIZE - 1);
    while (length > 0) {
        unsigned run = WINDOW_SIZE - (from > to ? from : to);
        if (run > length) run = length;
        length -= run;
        do {
            window[to++] = window[from++];
        } while (--run);
        if (to == WINDOW_SIZE) {
            sfx.windowPos = (uint16_t)to;
            FlushWindow(WINDOW_SIZE);
            to = 0;
        }
        if (from == WINDOW_SIZE) from = 0;
    }
    sfx.windowPos = (uint16_t)to;
}

// ---------------------------------------------------------------------------
// Symbols

// Looks up one symbol of the code in `table` (primary width `bits`),
// following sub-table links. Null for an invalid code, or when the input
// runs out.
static const CodeTableEntry* DecodeSymbol(const CodeTableEntry* table, unsigned bits) {
    if (!NeedBits(bits)) return nullptr;
    const CodeTableEntry* entry = table + LowBits(bits);
    while (entry->operation > OP_LINK_BASE) {
        if (entry->operation == OP_INVALID) return nullptr;
        DropBits(entry->bits);
        table = LinkedTable(table, bits, entry);
        bits = entry->operation - OP_LINK_BASE;
        if (!NeedBits(bits)) return nullptr;
        entry = table + LowBits(bits);
    }
    DropBits(entry->bits);
    return entry;
}

// Decodes literals and matches up to the end of the block. Returns 0 at the
// end-of-block symbol, 1 on an invalid code, a length with no distance code,
// or a stream that runs past its input. A missing literal/length table
// (an empty code) decodes nothing.
static int DecodeSymbols(const CodeTableEntry* literalTable, const CodeTableEntry* distanceTable,
                         unsigned literalBits, unsigned distanceBits) {
    if (!literalTable) return 1;
    for (;;) {
#ifdef SFX_INFLATE_FAST
        // Runs of symbols with plenty of input and window room; the widths
        // condition keeps its input use exact (inflate_fast.h).
        if (distanceBits <= literalBits && sfx.inputCount >= (int)FAST_INPUT_MARGIN &&
            sfx.windowPos < FAST_WINDOW_LIMIT) {
            DecodeSymbolsFast(literalTable, distanceTable, literalBits, distanceBits);
        }
#endif
        const CodeTableEntry* entry = DecodeSymbol(literalTable, literalBits);
        if (!entry) return 1;
        if (entry->operation == OP_LITERAL) {
            PutByte((BYTE)entry->value);
            continue;
        }
        if (entry->operation == OP_END_OF_BLOCK) return 0;

        unsigned extra = entry->operation;
        if (!NeedBits(extra)) return 1;
        unsigned length = entry->value + LowBits(extra);
        DropBits(extra);

        if (!distanceTable) return 1;
        entry = DecodeSymbol(distanceTable, distanceBits);
        if (!entry) return 1;
        extra = entry->operation;
        if (!NeedBits(extra)) return 1;
        unsigned distance = entry->value + LowBits(extra);
        DropBits(extra);
        CopyMatch(length, distance);
    }
}

// ---------------------------------------------------------------------------
// Blocks

static int CopyStoredBlock() {
    DropBits(sfx.bitCount & 7);
    if (!NeedBits(16)) return 1;
    unsigned length = LowBits(16);
    DropBits(16);
    if (!NeedBits(16)) return 1;
    if (LowBits(16) != (~length & 0xFFFF)) return 1;
    DropBits(16);

    while (length > 0) {
        if (sfx.bitCount == 0 && sfx.inputCount > 0) {
            // With the bit buffer empty each byte would be fetched and stored
            // at once: copy a run straight from the input buffer.
            unsigned run = WINDOW_SIZE - sfx.windowPos;
            if (run > length) run = length;
            if (run > (unsigned)sfx.inputCount) run = (unsigned)sfx.inputCount;
            memcpy(sfx.window + sfx.windowPos, sfx.inputNext, run);
            sfx.inputNext += run;
            sfx.inputCount -= (int)run;
            sfx.inputByte = sfx.inputNext[-1];
            sfx.windowPos = (uint16_t)(sfx.windowPos + run);
            length -= run;
            if (sfx.windowPos == WINDOW_SIZE) {
                FlushWindow(WINDOW_SIZE);
                sfx.windowPos = 0;
            }
            continue;
        }
        if (!NeedBits(8)) return 1;
        PutByte((BYTE)LowBits(8));
        DropBits(8);
        length--;
    }
    return 0;
}

static int DecodeFixedBlock() {
    uint8_t lengths[FIXED_LITERAL_CODES];
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 112);
    memset(lengths + 256, 7, 24);
    memset(lengths + 280, 8, 8);
    unsigned literalBits = FIXED_LITERAL_BITS;
    int result = BuildDecodeTable(lengths, FIXED_LITERAL_CODES, 257, kLengthBase, kLengthExtra,
                                  &literalRoot, &literalBits);
    if (result != BUILD_COMPLETE) return result;

    memset(lengths, 5, MAX_DISTANCE_CODES);
    unsigned distanceBits = FIXED_DISTANCE_BITS;
    result = BuildDecodeTable(lengths, MAX_DISTANCE_CODES, 0, kDistanceBase, kDistanceExtra,
                              &distanceRoot, &distanceBits);
    if (result == BUILD_OVERSUBSCRIBED) {
        FreeBlockTables();
        return result;
    }

    result = DecodeSymbols(literalRoot, distanceRoot, literalBits, distanceBits);
    FreeBlockTables();
    return result != 0 ? 1 : 0;
}

// Reads the code-length code (`lengthCodes` lengths in the format's order)
// and through it the `total` literal/length and distance code lengths into
// `lengths`. Returns 0, or the block's result.
static int ReadCodeLengths(uint8_t* lengths, unsigned total, unsigned lengthCodes) {
    uint8_t codeLengths[CODE_LENGTH_CODES] = {0};
    for (unsigned i = 0; i < lengthCodes; i++) {
        if (!NeedBits(3)) return 1;
        codeLengths[kCodeLengthOrder[i]] = (uint8_t)LowBits(3);
        DropBits(3);
    }
    unsigned bits = CODE_LENGTH_BITS;
    int result = BuildDecodeTable(codeLengths, CODE_LENGTH_CODES, CODE_LENGTH_CODES, nullptr, nullptr,
                                  &codeLengthRoot, &bits);
    if (result != BUILD_COMPLETE) return result;
    // An empty code-length code cannot give a single length.
    if (!codeLengthRoot) return 1;

    unsigned previous = 0;
    for (unsigned i = 0; i < total;) {
        if (!NeedBits(bits)) return 1;
        const CodeTableEntry* entry = codeLengthRoot + LowBits(bits);
        DropBits(entry->bits);
        // The unused pattern of a code-length code made of one 1-bit code.
        if (entry->operation == OP_INVALID) return 1;
        unsigned symbol = entry->value;
        if (symbol < 16) {
            lengths[i++] = (uint8_t)symbol;
            previous = symbol;
            continue;
        }
        unsigned repeat, value;
        if (symbol == 16) {
            if (!NeedBits(2)) return 1;
            repeat = 3 + LowBits(2);
            DropBits(2);
            value = previous;
        } else if (symbol == 17) {
            if (!NeedBits(3)) return 1;
            repeat = 3 + LowBits(3);
            DropBits(3);
            value = previous = 0;
        } else {
            if (!NeedBits(7)) return 1;
            repeat = 11 + LowBits(7);
            DropBits(7);
            value = previous = 0;
        }
        if (i + repeat > total) return 1;
        memset(lengths + i, (int)value, repeat);
        i += repeat;
    }
    FreeDecodeTables(codeLengthRoot);
    codeLengthRoot = nullptr;
    return 0;
}

static int DecodeDynamicBlock() {
    if (!NeedBits(5)) return 1;
    unsigned literalCodes = 257 + LowBits(5);
    DropBits(5);
    if (!NeedBits(5)) return 1;
    unsigned distanceCodes = 1 + LowBits(5);
    DropBits(5);
    if (!NeedBits(4)) return 1;
    unsigned lengthCodes = 4 + LowBits(4);
    DropBits(4);
    if (literalCodes > MAX_LITERAL_CODES || distanceCodes > MAX_DISTANCE_CODES) return 1;

    uint8_t lengths[MAX_LITERAL_CODES + MAX_DISTANCE_CODES];
    int result = ReadCodeLengths(lengths, literalCodes + distanceCodes, lengthCodes);
    if (result != 0) {
        FreeBlockTables();
        return result;
    }

    unsigned literalBits = DYNAMIC_LITERAL_BITS;
    result = BuildDecodeTable(lengths, literalCodes, 257, kLengthBase, kLengthExtra, &literalRoot,
                              &literalBits);
    if (result != BUILD_COMPLETE) {
        FreeBlockTables();
        return result;
    }
    unsigned distanceBits = DYNAMIC_DISTANCE_BITS;
    result = BuildDecodeTable(lengths + literalCodes, distanceCodes, 0, kDistanceBase, kDistanceExtra,
                              &distanceRoot, &distanceBits);
    if (result != BUILD_COMPLETE) {
        FreeBlockTables();
        return result;
    }

    result = DecodeSymbols(literalRoot, distanceRoot, literalBits, distanceBits);
    FreeBlockTables();
    return result != 0 ? 1 : 0;
}

static int DecodeBlock(bool* lastBlock) {
    if (!NeedBits(3)) return 1;
    *lastBlock = LowBits(1) != 0;
    unsigned type = (sfx.bitBuffer >> 1) & 3;
    DropBits(3);
    switch (type) {
    case 0: return CopyStoredBlock();
    case 1: return DecodeFixedBlock();
    case 2: return DecodeDynamicBlock();
    default: return 2;
    }
}

int InflateStream() {
    FreeBlockTables();
    sfx.windowPos = 0;
    sfx.bitBuffer = 0;
    sfx.bitCount = 0;
    phantomBytes = 0;
    bool lastBlock;
    do {
        int result = DecodeBlock(&lastBlock);
        if (result != 0) return result;
    } while (!lastBlock);
    // Bits of a re-merged byte may be looked at, never used: a stream that
    // used them ran past its input.
    if (sfx.bitCount < 8 * phantomBytes) return 1;
    FlushWindow(sfx.windowPos);
    return 0;
}
