// The fast symbol loop.
//
// While plenty of input is buffered and the output area has room for the
// longest match, symbols are decoded with a bit buffer refilled a word at a
// time straight from the input, and bytes are written straight into the
// area, matches a word at a time. The loop stops before any symbol it does
// not finish itself (end of block, an invalid code, a distance before the
// stream's start), and the one-at-a-time decoder goes on from there.
//
// The loop starts and leaves with the bit buffer holding less than a byte:
// whole bytes read ahead go back to the input. So it takes exactly the
// bits the one-at-a-time decoder would take, and leaves it the same state.
//
// On 64-bit hosts the bit buffer is 64 bits wide: one refill serves up to
// three literals, or two and a match (with a second refill before the
// distance when too few bits are left); elsewhere (the 32-bit stub, or
// SFX_INFLATE_BITBUF32 for the tests) it is 32 bits wide and refilled as a
// match goes on.
#pragma once

#include "decode/inflater.h"

#ifndef SFX_INFLATE_BYTEWISE
#define SFX_INFLATE_FAST 1

enum : unsigned {
    // Input the loop needs in front of it: what a pass may read, the first
    // with the refill on entry. Three 8-byte words, each starting at most
    // 7 bytes after the one before (22 bytes), or four 4-byte words (13).
    FAST_INPUT_MARGIN = 24,
    // Output room: two literals and a match of up to 258 bytes, copied in
    // words that may run 7 bytes past its end (a short match's words reach
    // at most 40 bytes past its start).
    FAST_OUTPUT_MARGIN = 258 + 16,
};

// Decodes symbols until one of the loop's conditions fails; leaves with z
// up to date at a symbol boundary.
void DecodeSymbolsFast(Inflater* z);
#endif
