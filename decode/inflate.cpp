// The inflate decoder: block headers, code tables, and symbols one at a
// time. Runs of symbols with plenty of input and output room go through the
// fast loop (inflate_fast.cpp); everything else, and every symbol that the
// fast loop does not finish itself, is decoded here.
//
// Input is taken a byte at a time into a 32-bit bit buffer, only as far as
// the next step needs. A step may look further than the stream reaches: at
// the end of the data up to MAX_PHANTOM_BYTES zero bytes are made up, to be
// looked at, never used. A stream that uses their bits ran past its input
// and fails as a data error, so a damaged stream always ends.
//
// Format notes:
// - A distance that reaches before the first byte of the stream copies
//   zeros, as from a fresh window (and as zlib does with a window primed
//   with zeros).
// - The fixed distance code is incomplete (30 of 32 patterns) and accepted;
//   an incomplete dynamic code is a data error, except a single 1-bit code.
//   A dynamic block may have no distance code at all, as long as it has no
//   match.
// - Code lengths form one sequence over the literal/length and distance
//   lengths, so a repeat may run from one into the other.
//
// Built with SFX_INFLATE_BYTEWISE, the fast loop is left out: that build
// is the reference the tests and the fuzz target compare the fast one with.
#include "decode/inflate.h"

#include <string.h>

#include "decode/code_tables.h"
#include "decode/inflate_fast.h"

enum : unsigned {
    MAX_LITLEN_CODES = 286,
    MAX_DISTANCE_CODES = 30,
    FIXED_LITLEN_CODES = 288,
    FIXED_DISTANCE_CODES = 32,
    PRECODE_CODES = 19,
    MAX_PHANTOM_BYTES = 4,
};

// The order in which a dynamic block lists the precode's lengths.
static const uint8_t kPrecodeOrder[PRECODE_CODES] = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// ---------------------------------------------------------------------------
// Bit input

// Makes sure at least n bits (n <= 24) are buffered. False when that would
// make up more than MAX_PHANTOM_BYTES bytes beyond the end of the data.
static bool NeedBits(Inflater* z, unsigned n) {
    while (z->bitCount < n) {
        if (z->next == z->end) {
            if (z->phantomBytes == 0 && z->refill && z->refill(z)) {
                z->inputStart = z->next;
            } else {
                if (++z->phantomBytes > MAX_PHANTOM_BYTES) return false;
                z->bitCount += 8;  // a zero byte
                continue;
            }
        }
        z->bitBuffer |= (uint32_t)*z->next++ << z->bitCount;
        z->bitCount += 8;
    }
    return true;
}

static inline uint32_t LowBits(const Inflater* z, unsigned n) {
    return z->bitBuffer & ((1u << n) - 1);
}

static inline void DropBits(Inflater* z, unsigned n) {
    z->bitBuffer >>= n;
    z->bitCount -= n;
}

// Takes n bits (n <= 16) as a number; false when the input ran out.
static bool TakeBits(Inflater* z, unsigned n, unsigned* value) {
    if (!NeedBits(z, n)) return false;
    *value = LowBits(z, n);
    DropBits(z, n);
    return true;
}

// ---------------------------------------------------------------------------
// Output

// Drains what was decoded since the last drain and keeps the last 32 KiB as
// the history at the start of the area.
static void FlushArea(Inflater* z) {
    if (z->out > z->drained) z->drain(z, z->drained, (size_t)(z->out - z->drained));
    size_t filled = (size_t)(z->out - z->area);
    if (filled > INFLATE_HISTORY) {
        memmove(z->area, z->out - INFLATE_HISTORY, INFLATE_HISTORY);
        z->out = z->area + INFLATE_HISTORY;
    }
    z->drained = z->out;
}

static inline void PutByte(Inflater* z, uint8_t b) {
    *z->out++ = b;
    if (z->out == z->area + z->areaSize) FlushArea(z);
}

// Copies a match one byte at a time, so that an overlapping copy repeats
// its pattern. Bytes before the stream's first byte read as zeros, as from
// a fresh window: nothing of an earlier stream shows through. (Once the
// area has been moved, its 32 KiB of history cover every distance.)
static void CopyMatch(Inflater* z, unsigned length, unsigned distance) {
    while (length-- > 0) {
        size_t produced = (size_t)(z->out - z->area);
        PutByte(z, distance > produced ? 0 : z->out[-(ptrdiff_t)distance]);
    }
}

// ---------------------------------------------------------------------------
// Symbols

// Looks up the next symbol of the code in `table` (primary width
// `tableBits`), through its sub-table if it has one, and takes its codeword.
// False when the input ran out or the pattern is no codeword.
static bool DecodeEntry(Inflater* z, const uint32_t* table, unsigned tableBits, uint32_t* entry) {
    if (!NeedBits(z, tableBits)) return false;
    uint32_t e = table[LowBits(z, tableBits)];
    if (e & ENTRY_SUBTABLE) {
        DropBits(z, tableBits);
        unsigned subtableBits = EntryCodeBits(e);
        if (!NeedBits(z, subtableBits)) return false;
        e = table[EntryValue(e) + LowBits(z, subtableBits)];
    }
    if ((e & (ENTRY_EXCEPTIONAL | ENTRY_END_OF_BLOCK)) == ENTRY_EXCEPTIONAL) return false;
    DropBits(z, EntryCodeBits(e));
    *entry = e;
    return true;
}

// The base in a length or distance entry plus its extra bits.
static bool TakeValue(Inflater* z, uint32_t entry, unsigned* value) {
    unsigned extra;
    if (!TakeBits(z, EntryTotalBits(entry) - EntryCodeBits(entry), &extra)) return false;
    *value = EntryValue(entry) + extra;
    return true;
}

// Decodes literals and matches up to the end of the block: INFLATE_OK at
// the end-of-block symbol, else a data error.
static int DecodeSymbols(Inflater* z) {
    const InflateTables* t = z->tables;
    for (;;) {
#ifdef SFX_INFLATE_FAST
        // Runs of symbols with plenty of input and output room.
        if (z->end - z->next >= (ptrdiff_t)FAST_INPUT_MARGIN) {
            if (z->out > z->area + z->areaSize - FAST_OUTPUT_MARGIN) FlushArea(z);
            DecodeSymbolsFast(z);
        }
#endif
        uint32_t entry;
        if (!DecodeEntry(z, t->litlen, LITLEN_TABLE_BITS, &entry)) return INFLATE_DATA_ERROR;
        if (entry & ENTRY_LITERAL) {
            PutByte(z, (uint8_t)EntryValue(entry));
            continue;
        }
        if (entry & ENTRY_END_OF_BLOCK) return INFLATE_OK;
        unsigned length, distance;
        if (!TakeValue(z, entry, &length)) return INFLATE_DATA_ERROR;
        if (!DecodeEntry(z, t->distance, DISTANCE_TABLE_BITS, &entry) || (entry & ENTRY_EXCEPTIONAL))
            return INFLATE_DATA_ERROR;
        if (!TakeValue(z, entry, &distance)) return INFLATE_DATA_ERROR;
        CopyMatch(z, length, distance);
    }
}

// ---------------------------------------------------------------------------
// Blocks

static int CopyStoredBlock(Inflater* z) {
    DropBits(z, z->bitCount & 7);
    unsigned length, check;
    if (!TakeBits(z, 16, &length) || !TakeBits(z, 16, &check) || check != (~length & 0xFFFF))
        return INFLATE_DATA_ERROR;
    // Whole bytes still in the bit buffer come first.
    while (length > 0 && z->bitCount >= 8) {
        PutByte(z, (uint8_t)LowBits(z, 8));
        DropBits(z, 8);
        length--;
    }
    while (length > 0) {
        if (z->next == z->end) {
            if (!NeedBits(z, 8)) return INFLATE_DATA_ERROR;
            PutByte(z, (uint8_t)LowBits(z, 8));
            DropBits(z, 8);
            length--;
            continue;
        }
        // A run straight from the input to the output area.
        size_t run = length;
        size_t input = (size_t)(z->end - z->next);
        size_t room = (size_t)(z->area + z->areaSize - z->out);
        if (run > input) run = input;
        if (run > room) run = room;
        memcpy(z->out, z->next, run);
        z->out += run;
        z->next += run;
        length -= (unsigned)run;
        if (z->out == z->area + z->areaSize) FlushArea(z);
    }
    return INFLATE_OK;
}

static int DecodeFixedBlock(Inflater* z) {
    InflateTables* t = z->tables;
    if (!t->holdFixedCodes) {
        uint8_t lengths[FIXED_LITLEN_CODES];
        memset(lengths, 8, 144);
        memset(lengths + 144, 9, 112);
        memset(lengths + 256, 7, 24);
        memset(lengths + 280, 8, 8);
        BuildDecodeTable(t->litlen, LITLEN_TABLE_BITS, LITLEN_TABLE_SIZE, CODE_LITLEN, lengths,
                         FIXED_LITLEN_CODES);
        memset(lengths, 5, FIXED_DISTANCE_CODES);
        BuildDecodeTable(t->distance, DISTANCE_TABLE_BITS, DISTANCE_TABLE_SIZE, CODE_DISTANCE, lengths,
                         FIXED_DISTANCE_CODES);
        t->holdFixedCodes = true;
    }
    return DecodeSymbols(z);
}

// Maps the BuildResult of a dynamic code to the block's result; an empty
// code is acceptable where `emptyAllowed`.
static int DynamicCodeResult(int built, bool emptyAllowed) {
    if (built == BUILD_COMPLETE || (built == BUILD_EMPTY && emptyAllowed)) return INFLATE_OK;
    return built == BUILD_OVERSUBSCRIBED ? INFLATE_BAD_CODE : INFLATE_DATA_ERROR;
}

// Reads the precode (`precodeLengths` lengths in the format's order) and
// through it the `total` literal/length and distance code lengths.
static int ReadCodeLengths(Inflater* z, uint8_t* lengths, unsigned total, unsigned precodeLengths) {
    InflateTables* t = z->tables;
    uint8_t precode[PRECODE_CODES] = {0};
    for (unsigned i = 0; i < precodeLengths; i++) {
        unsigned length;
        if (!TakeBits(z, 3, &length)) return INFLATE_DATA_ERROR;
        precode[kPrecodeOrder[i]] = (uint8_t)length;
    }
    t->holdFixedCodes = false;
    int result = DynamicCodeResult(
        BuildDecodeTable(t->precode, PRECODE_TABLE_BITS, PRECODE_TABLE_SIZE, CODE_PRECODE, precode, PRECODE_CODES),
        false);
    if (result != INFLATE_OK) return result;

    unsigned previous = 0;
    for (unsigned i = 0; i < total;) {
        uint32_t entry;
        if (!DecodeEntry(z, t->precode, PRECODE_TABLE_BITS, &entry)) return INFLATE_DATA_ERROR;
        unsigned symbol = EntryValue(entry);
        if (symbol < 16) {
            lengths[i++] = (uint8_t)symbol;
            previous = symbol;
            continue;
        }
        unsigned repeat, value = 0;
        if (symbol == 16) {
            if (!TakeBits(z, 2, &repeat)) return INFLATE_DATA_ERROR;
            repeat += 3;
            value = previous;
        } else if (symbol == 17) {
            if (!TakeBits(z, 3, &repeat)) return INFLATE_DATA_ERROR;
            repeat += 3;
        } else {
            if (!TakeBits(z, 7, &repeat)) return INFLATE_DATA_ERROR;
            repeat += 11;
        }
        if (symbol != 16) previous = 0;
        if (i + repeat > total) return INFLATE_DATA_ERROR;
        memset(lengths + i, (int)value, repeat);
        i += repeat;
    }
    return INFLATE_OK;
}

static int DecodeDynamicBlock(Inflater* z) {
    unsigned litlenCodes, distanceCodes, precodeLengths;
    if (!TakeBits(z, 5, &litlenCodes) || !TakeBits(z, 5, &distanceCodes) || !TakeBits(z, 4, &precodeLengths))
        return INFLATE_DATA_ERROR;
    litlenCodes += 257;
    distanceCodes += 1;
    precodeLengths += 4;
    if (litlenCodes > MAX_LITLEN_CODES || distanceCodes > MAX_DISTANCE_CODES) return INFLATE_DATA_ERROR;

    uint8_t lengths[MAX_LITLEN_CODES + MAX_DISTANCE_CODES];
    int result = ReadCodeLengths(z, lengths, litlenCodes + distanceCodes, precodeLengths);
    if (result != INFLATE_OK) return result;
    InflateTables* t = z->tables;
    result = DynamicCodeResult(
        BuildDecodeTable(t->litlen, LITLEN_TABLE_BITS, LITLEN_TABLE_SIZE, CODE_LITLEN, lengths, litlenCodes),
        false);
    if (result != INFLATE_OK) return result;
    result = DynamicCodeResult(BuildDecodeTable(t->distance, DISTANCE_TABLE_BITS, DISTANCE_TABLE_SIZE,
                                                CODE_DISTANCE, lengths + litlenCodes, distanceCodes),
                               true);
    if (result != INFLATE_OK) return result;
    return DecodeSymbols(z);
}

static int DecodeBlock(Inflater* z, bool* lastBlock) {
    unsigned header;
    if (!TakeBits(z, 3, &header)) return INFLATE_DATA_ERROR;
    *lastBlock = (header & 1) != 0;
    switch (header >> 1) {
    case 0: return CopyStoredBlock(z);
    case 1: return DecodeFixedBlock(z);
    case 2: return DecodeDynamicBlock(z);
    default: return INFLATE_BAD_CODE;
    }
}

// Gives whole bytes read ahead back to the input, as far as the input still
// holds them; made-up bytes are simply dropped. Afterwards the input is
// where the stream's last used bit lies, whichever way it was read.
static void GiveBackWholeBytes(Inflater* z) {
    unsigned whole = z->bitCount >> 3;
    unsigned phantom = whole < z->phantomBytes ? whole : z->phantomBytes;
    unsigned real = whole - phantom;
    if (real > (size_t)(z->next - z->inputStart)) real = (unsigned)(z->next - z->inputStart);
    z->phantomBytes -= phantom;
    z->next -= real;
    z->bitCount -= 8 * (phantom + real);
    z->bitBuffer &= (1u << z->bitCount) - 1;
}

static int DecodeBlocks(Inflater* z) {
    bool lastBlock;
    do {
        int result = DecodeBlock(z, &lastBlock);
        if (result != INFLATE_OK) return result;
    } while (!lastBlock);
    // Made-up bytes may be looked at, never used.
    return z->bitCount < 8 * z->phantomBytes ? INFLATE_DATA_ERROR : INFLATE_OK;
}

int InflateStream(Inflater* z) {
    z->out = z->drained = z->area;
    z->inputStart = z->next;
    z->bitBuffer = 0;
    z->bitCount = 0;
    z->phantomBytes = 0;
    int result = DecodeBlocks(z);
    GiveBackWholeBytes(z);
    if (result == INFLATE_OK) FlushArea(z);
    return result;
}
