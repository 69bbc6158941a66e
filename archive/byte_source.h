// The byte source: the one way the decoder and the stored copy take input.
#pragma once

#include "startup/sfx_context.h"

// Stores the next byte of the current input, zero-extended, in *cell and
// returns 8; returns 0 and leaves *cell alone when the input is used up.
int NextByte(uint16_t* cell);

// Reads the next piece of the entry's data into inputBuffer, decrypted when
// the entry is encrypted and across a disk change of a spanned set; returns
// the number of bytes now available (0 at the end of the data).
int RefillInput();

// Passes over the entry's data up to the end of the current volume (asking
// for the next disk when the data goes on there); returns the number of
// bytes passed over, 0 when nothing is left.
int SkipEntryData();
