// Volumes of a spanned set: asking for a disk and opening its volume.
#pragma once

#include "startup/sfx_context.h"

// Returns only when disk `number` is in the drive and inputFile is open at
// byte 0 of its volume (.EXE or .ZIP by `volumesAreExe`).
void AskForDisk(int number, bool volumesAreExe);
