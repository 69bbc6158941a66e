// Creating, finishing and abandoning the file of one entry (see
// output_file.h).
#include "output/output_file.h"

#include "output/close_worker.h"
#include "output/output_paths.h"
#include "core/path_text.h"
#include "platform/system_text.h"
#include "core/error_trap.h"
#include "core/message_table.h"

static const char kTemporaryName[] = "~sfx%04x.tmp";

enum : unsigned {
    // Names of other files (an archive may hold entries of that form) make
    // a candidate taken; so many tries in a row find a free one.
    TEMPORARY_NAME_TRIES = 64,
};

// The temporary file's path lives in the name block's last part, which
// has room for any composed path and a short name.
static char* TemporaryPath() { return TemporaryPathRoom(); }

static bool IsOpen(HFILE file) { return file != 0 && file != HFILE_ERROR; }

// A temporary file in the folder of the output path, created exclusively.
static bool CreateTemporaryFile() {
    static unsigned nextNumber;
    char* path = TemporaryPath();
    int folderLength = (int)(FileNamePart(sfx.names.outputName) - sfx.names.outputName);
    for (unsigned tries = TEMPORARY_NAME_TRIES; tries--;) {
        lstrcpynA(path, sfx.names.outputName, folderLength + 1);
        wsprintfA(path + folderLength, kTemporaryName, nextNumber++ & 0xFFFF);
        sfx.entry.outputFile = CreateReplacementFileUtf8(path, sfx.names.outputName);
        if (IsOpen(sfx.entry.outputFile)) return true;
        if (!PathExists(path, nullptr)) return false;  // not a name taken: a folder that refuses files
    }
    return false;
}

bool OpenOutputFile() {
    sfx.entry.outputKind = OUTPUT_NONE;
    const char* path = sfx.names.outputName;
    // An AES entry's data are only known to be what was encrypted at their
    // end: it is always written under a temporary name.
    bool sealed = sfx.entry.aesStrength != 0;
    // Creating the file only if it is new answers the question of whether it
    // exists with one look at its folder instead of two, the look that costs
    // most in a large folder.
    if (!sealed) {
        sfx.entry.outputFile = CreateNewFileUtf8(path);
        if (IsOpen(sfx.entry.outputFile)) {
            sfx.entry.outputKind = OUTPUT_NEW;
            return true;
        }
    }
    // Asked about, the file must be there and be no folder. Replaced without
    // asking, it needs no look of its own: whatever stands in the way makes
    // the rename fail, with the same message.
    if (!sfx.config.overwriteAll) {
        bool isFolder = false;
        bool exists = PathExists(path, &isFolder);
        if (exists || !sealed) {
            if (!exists || isFolder) FatalNameError(MSG_CANT_CREATE_FILE, path);
            if (!ConfirmOverwrite()) return false;
        }
    }
    if (!CreateTemporaryFile()) FatalNameError(MSG_CANT_CREATE_FILE, sfx.names.outputName);
    sfx.entry.outputKind = OUTPUT_REPLACING;
    return true;
}

// Each field of the DOS time and date is clamped on its own to a value the
// system accepts; a day that its month lacks is left alone.
static void ClampDosDateTime(uint16_t* date, uint16_t* time) {
    unsigned seconds = *time & 31, minutes = (*time >> 5) & 63, hours = *time >> 11;
    if (seconds > 29) seconds = 29;
    if (minutes > 59) minutes = 59;
    if (hours > 23) hours = 23;
    *time = (uint16_t)(hours << 11 | minutes << 5 | seconds);
    unsigned day = *date & 31, month = (*date >> 5) & 15, years = *date >> 9;
    if (day == 0) day = 1;
    if (month == 0) month = 1;
    if (month > 12) month = 12;
    *date = (uint16_t)(years << 9 | month << 5 | day);
}

// The entry's recorded time as the system takes it; false for a date that
// does not exist (`utc` stays zero: the file keeps the time it was written).
static bool GetOutputFileTime(FILETIME* utc) {
    uint16_t date = sfx.entry.localHeader.modDate, time = sfx.entry.localHeader.modTime;
    ClampDosDateTime(&date, &time);
    FILETIME local;
    return DosDateTimeToFileTime(date, time, &local) && LocalFileTimeToFileTime(&local, utc);
}

void FinishOutputFile(bool intact) {
    // A damaged file keeps the time it was written: a zero time changes
    // nothing. A complete one is stamped, closed and named by the close
    // worker.
    FILETIME utc = {};
    if (intact) GetOutputFileTime(&utc);
    if (intact && CloseOffPath(&utc, TemporaryPath())) return;
    SetFileTime((HANDLE)(LONG_PTR)sfx.entry.outputFile, &utc, &utc, &utc);
    // A system that writes behind may report a failed write only now.
    bool closed = _lclose(sfx.entry.outputFile) != HFILE_ERROR;
    sfx.entry.outputFile = 0;
    if (!closed) {
        AbandonOutputFile();
        FatalNameError(MSG_ERROR_WRITING, sfx.names.outputName);
    }
    OutputKind kind = (OutputKind)sfx.entry.outputKind;
    sfx.entry.outputKind = OUTPUT_NONE;
    if (kind != OUTPUT_REPLACING) return;
    if (!intact) {
        DeleteFileUtf8(TemporaryPath());
    } else if (!ReplaceFileUtf8(TemporaryPath(), sfx.names.outputName)) {
        DeleteFileUtf8(TemporaryPath());
        FatalNameError(MSG_CANT_CREATE_FILE, sfx.names.outputName);
    }
}

void AbandonOutputFile() {
    if (IsOpen(sfx.entry.outputFile)) _lclose(sfx.entry.outputFile);
    sfx.entry.outputFile = 0;
    if (sfx.entry.outputKind == OUTPUT_REPLACING) DeleteFileUtf8(TemporaryPath());
    else if (sfx.entry.outputKind == OUTPUT_NEW) DeleteFileUtf8(sfx.names.outputName);
    sfx.entry.outputKind = OUTPUT_NONE;
}
