// Extraction of one entry into one file: copy or decode, checksum, write,
// progress, file time, CRC check.
#pragma once

#include "startup/sfx_context.h"

// Writes the current entry (entryName holds its output path); returns only
// when the file is written, closed, dated and its CRC matches.
void ExtractEntry();

// Checks the count a write returned against the count asked for, then gives
// the user a chance to abort.
void CheckWrite(UINT written, UINT asked);

// Moves the meter to the position bytesDone stands for; with onlyWhenMoved,
// only when that is not the position it shows already.
void RefreshMeter(bool onlyWhenMoved = false);
