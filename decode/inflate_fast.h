// The fast symbol loop of 64-bit hosts.
//
// While plenty of input is buffered and the window has room for the longest
// match, symbols are decoded with a 64-bit bit buffer read straight from the
// input buffer, and bytes are written straight into the window. The loop
// stops before any symbol it does not finish itself (end of block, an
// invalid code, a length with no distance code), and the byte-at-a-time
// decoder goes on from there.
//
// On leaving, the whole bytes the loop fetched ahead go back to the byte
// source (never bytes fetched before it started, which may lie before a
// refill). The byte-at-a-time decoder ends up in the same state once it has
// fetched the next symbol's lookahead: every lookahead of a symbol decoded
// here ends within that of the following literal/length code, provided the
// distance table is no wider than the literal/length table. So the bytes
// taken from the source, and everything else, stay exactly the same.
//
// The 32-bit stub has no fast loop; it decodes every symbol one at a time,
// and so does a build with SFX_INFLATE_BYTEWISE defined (the tests compare
// the two).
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
// conditions fails; returns at a symbol boundary with sfx up to date. The
// caller makes sure FAST_INPUT_MARGIN bytes are buffered and windowPos is
// below FAST_WINDOW_LIMIT; the distance table may be missing.
void DecodeSymbolsFast(const CodeTableEntry* literalTable, const CodeTableEntry* distanceTable,
                       unsigned literalBits, unsigned distanceBits);
#endif
