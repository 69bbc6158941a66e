// The disks of a spanned set: asking for a disk, recognising it by its
// volume label, and opening its volume.
#pragma once

#include "core/sfx_context.h"

enum : uint16_t { NOT_A_DISK_LABEL = 0xFFFF };

// Returns only when disk `number` (0: the last disk) is accepted in the
// drive and the input file is open at byte 0 of its volume, the .EXE or .ZIP file
// named like the self-extractor. Abort and Cancel end the run silently.
void AskForDisk(int number, bool volumesAreExe);

// The disk number in the volume label of `drive` ("A:"): the label is
// "PKBACK#", a blank or ".", then the number. NOT_A_DISK_LABEL otherwise.
uint16_t ReadVolumeDiskNumber(const char* drive);

// The number a volume label stands for, or NOT_A_DISK_LABEL.
uint16_t DiskNumberOfLabel(const char* label);
