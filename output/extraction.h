// The extraction run: the archive's walk with each entry listed, checked or
// written, under its own error trap.
#pragma once

#include "core/sfx_context.h"

// Runs one extraction under its own error trap. Returns TRAP_ARMED (0) when
// the walk reached its end, else the trap code: TRAP_CANCELLED for the
// user's choice (Cancel at a question, Yes to the abort question),
// TRAP_FAILED for every error.
int RunExtraction();
