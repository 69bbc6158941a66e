// The output side of an entry: where its decoded or copied bytes go.
#pragma once

#include "core/sfx_context.h"

// Counts `count` bytes of the current entry for the meter, takes them into
// its CRC, writes them to the output file and gives the user a chance to
// abort. A failed write ends the run with the file's name.
void WriteOutput(const BYTE* data, size_t count);
