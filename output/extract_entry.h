// Extraction of one entry into one file: copy or decode, checksum, write,
// progress, file time, CRC check.
#pragma once

#include "core/sfx_context.h"

// Writes the current entry (names.outputName holds its output path); returns only
// when the file is written, closed, dated and its CRC matches.
void ExtractEntry();
