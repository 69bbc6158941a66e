// The AUTO and NOAUTO options of the command line.
#pragma once

// Applies the first option of `arguments` (modified in place).
void ApplyCommandLine(char* arguments);
