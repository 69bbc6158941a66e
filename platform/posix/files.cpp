// Files for the native build: the 16-bit-heritage calls on POSIX file
// descriptors. Descriptors 0 to 2 are never handed out, because the core
// takes a handle of 0 for "no file".
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_layer.h"
#include "platform/win32_api.h"

static HFILE KeepAwayFromStandardStreams(int fd) {
    if (fd < 0) return HFILE_ERROR;
    if (fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved < 0 ? HFILE_ERROR : moved;
}

extern "C" HFILE _lopen(const char* path, int mode) {
    char posix[4096];
    if (!ToPosixPath(path, posix, sizeof posix)) return HFILE_ERROR;
    int access = (mode & 3) == 1 ? O_WRONLY : (mode & 3) == 2 ? O_RDWR : O_RDONLY;
    return KeepAwayFromStandardStreams(open(posix, access | O_CLOEXEC));
}

extern "C" HFILE _lcreat(const char* path, int attribute) {
    (void)attribute;
    char posix[4096];
    if (!ToPosixPath(path, posix, sizeof posix)) return HFILE_ERROR;
    CheckCreationInSandbox(posix);
    return KeepAwayFromStandardStreams(open(posix, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

extern "C" UINT _lread(HFILE file, void* buffer, UINT count) {
    UINT done = 0;
    while (done < count) {
        ssize_t got = read(file, (char*)buffer + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return (UINT)HFILE_ERROR;
        if (got == 0) break;
        done += (UINT)got;
    }
    return done;
}

static uint64_t writeBudget;  // 0: no budget

void SetWriteBudgetForTesting(uint64_t bytes) { writeBudget = bytes; }

extern "C" UINT _lwrite(HFILE file, const char* buffer, UINT count) {
    if (writeBudget) {
        if (writeBudget <= count) return (UINT)HFILE_ERROR;
        writeBudget -= count;
    }
    UINT done = 0;
    while (done < count) {
        ssize_t put = write(file, buffer + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return done ? done : (UINT)HFILE_ERROR;
        done += (UINT)put;
    }
    return done;
}

extern "C" LONG _llseek(HFILE file, LONG offset, int origin) {
    int whence = origin == FILE_END ? SEEK_END : origin == FILE_CURRENT ? SEEK_CUR : SEEK_SET;
    off_t at = lseek(file, offset, whence);
    if (at < 0 || at > 0x7FFFFFFF) return HFILE_ERROR;
    return (LONG)at;
}

extern "C" HFILE _lclose(HFILE file) { return close(file) == 0 ? 0 : HFILE_ERROR; }

// Only whole names are looked up (no wildcards): enough to learn that a file
// exists and what its name is.
extern "C" HANDLE FindFirstFileA(const char* path, WIN32_FIND_DATAA* data) {
    char posix[4096];
    struct stat info;
    if (!ToPosixPath(path, posix, sizeof posix) || stat(posix, &info) != 0)
        return INVALID_HANDLE_VALUE;
    memset(data, 0, sizeof *data);
    data->dwFileAttributes = S_ISDIR(info.st_mode) ? 0x10 : 0x80;
    data->nFileSizeLow = (DWORD)info.st_size;
    const char* name = strrchr(posix, '/');
    Utf8ToAnsi(name ? name + 1 : posix, data->cFileName, sizeof data->cFileName);
    return (HANDLE)data;
}

extern "C" BOOL FindClose(HANDLE find) { return find != INVALID_HANDLE_VALUE; }
