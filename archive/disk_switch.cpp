// Disk switching for spanned sets.
//
// For now a set is read from the one volume that holds the self-extractor:
// the volume is reopened at its start. The prompts for further disks and
// the volume-label checks come with the spanned-set reader.
#include "archive/disk_switch.h"

#include "startup/error_trap.h"

void AskForDisk(int number, bool volumesAreExe) {
    (void)volumesAreExe;
    if (sfx.inputFile) {
        _lclose(sfx.inputFile);
        sfx.inputFile = 0;
    }
    HFILE file = _lopen(sfx.selfPath, OF_READ | OF_SHARE_DENY_WRITE);
    if (file == HFILE_ERROR) FatalHeaderCorrupt();
    sfx.inputFile = file;
    sfx.currentDisk = number;
}
