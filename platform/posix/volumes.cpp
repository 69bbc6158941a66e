// Drives, volume labels, folders, file times and the environment for the
// native build.
//
// There is one drive, Z:, the root of the file system. Its volume label is
// the text of the file `.windows-label` in the self-extractor's folder (the
// file Wine reads a drive's label from), so a test changes "disks" by
// changing what that folder holds.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/posix_layer.h"
#include "platform/win32_api.h"

extern "C" UINT GetDriveTypeA(const char* root) {
    if (!root || !root[0]) return DRIVE_FIXED;  // the current drive
    if (root[1] != ':') return DRIVE_FIXED;
    return (root[0] == 'Z' || root[0] == 'z') ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
}

// The folder of the running self-extractor, in POSIX form.
static bool ModuleFolder(char* out, size_t size) {
    char windows[4096];
    if (!GetModuleFileNameA(nullptr, windows, sizeof windows)) return false;
    if (!ToPosixPath(windows, out, size)) return false;
    char* slash = strrchr(out, '/');
    if (!slash) return false;
    slash[slash == out ? 1 : 0] = 0;
    return true;
}

extern "C" BOOL GetVolumeInformationA(const char* root, char* label, DWORD labelSize, DWORD* serial,
                                      DWORD*, DWORD*, char* fileSystem, DWORD fileSystemSize) {
    if (GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR) return 0;
    char path[4096];
    if (!ModuleFolder(path, sizeof path - 16)) return 0;
    strcat(path, "/.windows-label");
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    char text[256] = {};
    size_t got = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    // Trailing blanks and line ends are dropped, as Wine does.
    while (got && strchr(" \t\r\n", text[got - 1])) text[--got] = 0;
    if (label && labelSize) lstrcpynA(label, text, (int)labelSize);
    if (serial) *serial = 0;
    if (fileSystem && fileSystemSize) fileSystem[0] = 0;
    return 1;
}

extern "C" BOOL CreateDirectoryA(const char* path, void*) {
    char posix[4096];
    if (!ToPosixPath(path, posix, sizeof posix)) return 0;
    CheckCreationInSandbox(posix);
    if (mkdir(posix, 0777) != 0) return 0;
    NoteFolderMade(path, posix);
    return 1;
}

// File times count 100-nanosecond steps from 1601; Unix times count seconds
// from 1970, 11644473600 seconds later.
static const int64_t kUnixEpochIn1601Seconds = 11644473600LL;

static void SecondsToFileTime(int64_t seconds, FILETIME* out) {
    uint64_t ticks = (uint64_t)(seconds + kUnixEpochIn1601Seconds) * 10000000ULL;
    out->dwLowDateTime = (DWORD)ticks;
    out->dwHighDateTime = (DWORD)(ticks >> 32);
}

static int64_t FileTimeToSeconds(const FILETIME* in) {
    uint64_t ticks = (uint64_t)in->dwHighDateTime << 32 | in->dwLowDateTime;
    return (int64_t)(ticks / 10000000ULL) - kUnixEpochIn1601Seconds;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
static int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    unsigned yoe = (unsigned)(year - era * 400);
    unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (int64_t)doe - 719468;
}

static unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The result is a local time, as the archive records it; a date or time
// that does not exist fails, as it does on Windows.
extern "C" BOOL DosDateTimeToFileTime(WORD date, WORD time, FILETIME* fileTime) {
    unsigned day = date & 31, month = (date >> 5) & 15, year = 1980 + (date >> 9);
    unsigned second = (time & 31) * 2, minute = (time >> 5) & 63, hour = time >> 11;
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return 0;
    if (hour > 23 || minute > 59 || second > 59) return 0;
    int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    SecondsToFileTime(seconds, fileTime);
    return 1;
}

extern "C" BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) {
    time_t naive = (time_t)FileTimeToSeconds(local);
    struct tm fields;
    if (!gmtime_r(&naive, &fields)) return 0;
    fields.tm_isdst = -1;
    time_t seconds = mktime(&fields);
    if (seconds == (time_t)-1) return 0;
    SecondsToFileTime(seconds, utc);
    return 1;
}

static bool ChangesTime(const FILETIME* time) {
    return time && (time->dwLowDateTime || time->dwHighDateTime);
}

// Handles of files are the descriptors that CreateFileA returned. A time
// that is null or zero is left as it is.
extern "C" BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* accessed,
                            const FILETIME* written) {
    FlushFileForTimes((int)(intptr_t)file);
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    if (ChangesTime(accessed)) times[0].tv_sec = (time_t)FileTimeToSeconds(accessed), times[0].tv_nsec = 0;
    if (ChangesTime(written)) times[1].tv_sec = (time_t)FileTimeToSeconds(written), times[1].tv_nsec = 0;
    return futimens((int)(intptr_t)file, times) == 0;
}

// The user's temporary folder, which Windows names TMP, is TMPDIR here, and
// /tmp without either.
extern "C" DWORD GetEnvironmentVariableA(const char* name, char* buffer, DWORD size) {
    const char* value = getenv(name);
    if (!value && strcmp(name, "TMP") == 0) {
        value = getenv("TMPDIR");
        if (!value || value[0] != '/') value = "/tmp";
    }
    if (!value) return 0;
    char windows[4096];
    if (value[0] == '/') ToWindowsPath(value, windows, sizeof windows);
    else snprintf(windows, sizeof windows, "%s", value);
    DWORD length = (DWORD)strlen(windows);
    if (length + 1 > size) return length + 1;
    memcpy(buffer, windows, length + 1);
    return length;
}

// The native build has no Windows folder: SystemRoot names one when set,
// else /tmp stands in.
extern "C" UINT GetWindowsDirectoryA(char* buffer, UINT size) {
    const char* root = getenv("SystemRoot");
    char windows[4096];
    ToWindowsPath(root && root[0] == '/' ? root : "/tmp", windows, sizeof windows);
    UINT length = (UINT)strlen(windows);
    if (length + 1 > size) return length + 1;
    memcpy(buffer, windows, length + 1);
    return length;
}
