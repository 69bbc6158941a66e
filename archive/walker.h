// The extraction run: a walk over the records of the appended archive, from
// its first local header to its end record.
#pragma once

#include "startup/sfx_context.h"

// Runs one extraction under its own error trap. Returns TRAP_ARMED (0) when
// the walk reached its end, else the trap code: TRAP_CANCELLED for the
// user's choice (Cancel at a question, Yes to the abort question),
// TRAP_FAILED for every error.
int RunExtraction();

// Reads exactly `count` bytes from inputFile into `buffer` and puts a NUL
// behind them; a short read is fatal (I/O error 1).
void ReadExact(unsigned count, char* buffer);
