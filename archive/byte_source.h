// The entry's data as it comes from the archive: the one way the decoder
// and the copy of stored entries take input.
#pragma once

#include "core/sfx_context.h"

// Reads the next piece of the entry's data (at most INPUT_PIECE_SIZE bytes)
// into input.inputBuffer, decrypted when the entry is encrypted and across a disk
// change of a spanned set; returns the number of bytes read, 0 at the end
// of the data.
int RefillInput();

// Reads the next `count` bytes of the entry's data into `out` as they are
// stored (not decrypted), across a disk change; false when less is left.
bool ReadEntryBytes(BYTE* out, unsigned count);

// Passes over the entry's data up to the end of the current volume (asking
// for the next disk when the data goes on there); returns the number of
// bytes passed over, 0 when nothing is left.
int SkipEntryData();
