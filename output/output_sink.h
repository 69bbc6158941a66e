// The output side: where decoded and copied bytes go.
//
// Producers store bytes at sfx.outputPointer, advance outputPointer and
// outputCount together, never carry outputCount past IO_BLOCK_SIZE, and call
// FlushOutput() each time outputCount becomes exactly IO_BLOCK_SIZE.
#pragma once

#include "startup/sfx_context.h"

// Empties the output buffer: in memory mode only resets the count; in file
// mode counts, checksums and writes the block.
void FlushOutput();

// Points the sink at a memory block of `size` bytes for an unpacking in
// memory mode; bytes beyond the block are dropped, never stored.
void BeginMemoryOutput(BYTE* block, unsigned size);
void EndMemoryOutput();
