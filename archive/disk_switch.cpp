// Disk switching for spanned sets.
//
// A disk is known by its volume label, "PKBACK# 001" and the like. The
// label is read before any volume is opened, also for the first disk at
// start-up, so a self-extractor of a set that runs from a disk without such
// a label asks for the disk (and Ignore accepts it as it is).
#include "archive/disk_switch.h"

#include "platform/system_text.h"
#include "core/error_trap.h"
#include "core/message_table.h"
#include "platform/unicode_text.h"

static const char kLabelPrefix[] = "PKBACK#";
static const char kZipExtension[] = ".ZIP";
static const char kExeExtension[] = ".EXE";

enum : unsigned { LABEL_BUFFER_SIZE = 32 };

uint16_t DiskNumberOfLabel(const char* label) {
    for (int i = 0; i < 7; i++) {
        if (label[i] != kLabelPrefix[i]) return NOT_A_DISK_LABEL;
    }
    const char* p = label;
    while (*p && *p != ' ' && *p != '.') p++;
    if (!*p) return NOT_A_DISK_LABEL;
    while (*p && (*p < '0' || *p > '9')) p++;
    if (!*p) return NOT_A_DISK_LABEL;  // a separator with no number behind it
    unsigned number = 0;
    for (; *p >= '0' && *p <= '9'; p++) number = (number * 10 + (unsigned)(*p - '0')) & 0xFFFF;
    return (uint16_t)number;
}

uint16_t ReadVolumeDiskNumber(const char* drive) {
    char root[4] = {drive[0], ':', '\\', 0};
    char label[LABEL_BUFFER_SIZE + 1] = {};
    if (!GetVolumeInformationA(root, label, LABEL_BUFFER_SIZE, nullptr, nullptr, nullptr, nullptr, 0))
        return NOT_A_DISK_LABEL;
    return DiskNumberOfLabel(label);
}

// The volume's path: selfPath with everything from its last "." replaced.
static void FormVolumePath(char* out, bool volumesAreExe) {
    lstrcpyA(out, sfx.config.selfPath);
    char* dot = nullptr;
    for (char* p = out; *p; p = NextChar(p)) {
        if (*p == '.') dot = p;
    }
    if (!dot) dot = out + lstrlenA(out);
    if ((dot - out) + 4 < (int)PATH_BUFFER_SIZE)
        lstrcpyA(dot, volumesAreExe ? kExeExtension : kZipExtension);
}

// The number of the disk that the user last accepted without a label
// (Ignore), or 0 (disks count from 1).
static int unlabelledDiskTaken;

void AskForDisk(int number, bool volumesAreExe) {
    if (sfx.input.inputFile) {
        _lclose(sfx.input.inputFile);
        sfx.input.inputFile = 0;
    }
    char drive[3] = {sfx.config.selfPath[0], ':', 0};
    for (;;) {
        uint16_t found = ReadVolumeDiskNumber(drive);
        // The unlabelled disk the user took for this one is still in the
        // drive: start-up and the run that follows ask for disk 1 once.
        if (found == NOT_A_DISK_LABEL && number == sfx.input.currentDisk && number == unlabelledDiskTaken)
            found = (uint16_t)number;
        while (found == NOT_A_DISK_LABEL) {
            wsprintfA(sfx.report.messageBuffer, GetMessageText(MSG_WRONG_LABEL), number);
            int answer = ShowMessage(sfx.report.messageBuffer, MB_ABORTRETRYIGNORE | MB_ICONQUESTION);
            if (answer == IDABORT) SilentAbort();
            if (answer == IDIGNORE) {
                found = (uint16_t)number;
                unlabelledDiskTaken = number;
            } else {
                found = ReadVolumeDiskNumber(drive);
            }
        }
        sfx.input.currentDisk = found;
        if (found == number) break;
        if (number == 0) {
            wsprintfA(sfx.report.messageBuffer, GetMessageText(MSG_INSERT_LAST_DISK), drive);
        } else {
            wsprintfA(sfx.report.messageBuffer, GetMessageText(MSG_INSERT_DISK), number, drive);
        }
        if (!AskOkCancel(sfx.report.messageBuffer, false)) SilentAbort();
    }
    char volume[PATH_BUFFER_SIZE];
    FormVolumePath(volume, volumesAreExe);
    HFILE file = OpenFileUtf8(volume, OF_READ | OF_SHARE_DENY_WRITE);
    if (file == HFILE_ERROR) FatalHeaderCorrupt();
    sfx.input.inputFile = file;
}
