// The fast symbol loop of 64-bit hosts.
//
// While plenty of input is buffered and the window has room for the longest
// match, symbols are decoded with a 64-bit bit buffer read straight from the
// input buffer, and bytes are written straight into the window. The loop
// stops before any symbol it does not finish itself (end of block, an
// invalid code, a length with no distance code) and leaves sfx exactly as
// the byte-at-a-time decoder would have it at that symbol, except that the
// bits it fetched ahead go back to the byte source as whole bytes. That is
// exact when the distance table is no wider than the literal table: the
// next symbol's lookahead then fetches those bytes again. The 32-bit stub
// has no fast loop; it decodes every symbol one at a time, and so does a
// build with SFX_INFLATE_BYTEWISE defined (the tests compare the two).
#pragma once

#include "decode/code_tables.h"

#if UINTPTR_MAX > 0xFFFFFFFFu && !defined(SFX_INFLATE_BYTEWISE)
#define SFX_INFLATE_FAST 1

enum : unsigned {
    // Input bytes that must be buffered for a pass of the fast loop: the
    // loop tests the input once per pass and reads two 8-byte words (each
    // advancing at most 7 bytes) before its next test.
    FAST_INPUT_MARGIN = 16,
    // The window position below which a whole match still fits, with no
    // flush and no write at or beyond the window's end.
    FAST_WINDOW_LIMIT = WINDOW_SIZE - 258,
};

// Decodes symbols from sfx's current position until one of the loop's
// conditions fails; returns at a symbol boundary with sfx up to date.
void DecodeSymbolsFast(const CodeTableEntry* literalTable, const CodeTableEntry* distanceTable,
                       unsigned literalBits, unsigned distanceBits);
#endif
