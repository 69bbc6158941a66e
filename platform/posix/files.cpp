// Files for the native build: the 16-bit-heritage calls on POSIX file
// descriptors. Descriptors 0 to 2 are never handed out, because the core
// takes a handle of 0 for "no file".
//
// The core reads records a few bytes at a time and entry data in pieces of
// 64 KiB or more. A system call per record would cost dearly, so each open
// file has a 64 KiB buffer here: small reads are served from data read
// ahead, small writes are gathered and written in 64 KiB pieces, and large
// ones go straight through. A write that fails while the buffer is emptied fails the
// _lwrite call that triggered it, or, for the last piece, the _lclose call;
// so no failed write goes unreported. The buffers are fixed: a few slots,
// reused as files are opened and closed. Files may be closed on another
// thread than the one that opens them: a slot's descriptor is taken and
// given back atomically, and the slot is given back before the descriptor
// is closed, so a number the system hands out again is never found in it.
#include <errno.h>
#include <stdlib.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "platform/posix/posix_layer.h"
#include "platform/win32_api.h"

enum : size_t { FILE_BUFFER_SIZE = 64 * 1024, BUFFER_SLOTS = 4 };

struct FileBuffer {
    std::atomic<int> fd{-1};  // the file this slot buffers, -1 when free
    bool writing = false;
    bool failed = false;  // a gathered write failed: the next call reports it
    size_t next = 0;      // reading: next byte to deliver; writing: bytes gathered
    size_t end = 0;       // reading: bytes read ahead
    off_t physical = -1;  // where the descriptor stands, -1 when not known
    char data[FILE_BUFFER_SIZE];
};

static FileBuffer slots[BUFFER_SLOTS];

static FileBuffer* BufferOf(int fd) {
    for (FileBuffer& slot : slots) {
        if (slot.fd.load(std::memory_order_acquire) == fd) return &slot;
    }
    return nullptr;
}

static void TakeSlot(int fd) {
    for (FileBuffer& slot : slots) {
        int free = -1;
        if (slot.fd.load(std::memory_order_relaxed) < 0 &&
            slot.fd.compare_exchange_strong(free, -2, std::memory_order_acquire)) {
            slot.writing = slot.failed = false;
            slot.next = slot.end = 0;
            slot.physical = 0;
            slot.fd.store(fd, std::memory_order_release);
            return;
        }
    }
    // No slot free: the file goes unbuffered.
}

static HFILE KeepAwayFromStandardStreams(int fd) {
    if (fd < 0) return HFILE_ERROR;
    if (fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved < 0 ? HFILE_ERROR : moved;
}

// Writes all of [data, data + count); false on any failure.
static bool WriteAll(int fd, const char* data, size_t count) {
    while (count) {
        ssize_t put = write(fd, data, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        count -= (size_t)put;
    }
    return true;
}

// Writes out what was gathered; false when that fails.
static bool EmptyWrites(FileBuffer* buffer) {
    if (!buffer || !buffer->writing) return true;
    bool ok = WriteAll(buffer->fd, buffer->data, buffer->next);
    buffer->physical = ok && buffer->physical >= 0 ? buffer->physical + (off_t)buffer->next : -1;
    buffer->next = 0;
    buffer->writing = false;
    if (!ok) buffer->failed = true;
    return ok;
}

// Gives back what was read ahead, so the file stands where the caller is.
static void DropReadAhead(FileBuffer* buffer) {
    if (!buffer || buffer->writing) return;
    if (buffer->end > buffer->next)
        buffer->physical = lseek(buffer->fd, -(off_t)(buffer->end - buffer->next), SEEK_CUR);
    buffer->next = buffer->end = 0;
}

static HFILE OpenBuffered(int fd) {
    HFILE file = KeepAwayFromStandardStreams(fd);
    if (file != HFILE_ERROR) TakeSlot(file);
    return file;
}

extern "C" HFILE _lopen(const char* path, int mode) {
    char posix[4096];
    if (!ToPosixPath(path, posix, sizeof posix)) return HFILE_ERROR;
    int access = (mode & 3) == 1 ? O_WRONLY : (mode & 3) == 2 ? O_RDWR : O_RDONLY;
    return OpenBuffered(open(posix, access | O_CLOEXEC));
}

int AppendToFile(const char* windowsPath) {
    char posix[4096];
    if (!ToPosixPath(windowsPath, posix, sizeof posix)) return HFILE_ERROR;
    return KeepAwayFromStandardStreams(open(posix, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
}

extern "C" HANDLE CreateFileA(const char* path, DWORD, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
    char posix[4096];
    if (disposition != CREATE_NEW || !ToPosixPath(path, posix, sizeof posix)) return INVALID_HANDLE_VALUE;
    CheckCreationInSandbox(posix);
    int mode = RecordedMode(path, false);
    HFILE file = OpenBuffered(open(posix, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode >= 0 ? (mode_t)mode : 0666));
    return file == HFILE_ERROR ? INVALID_HANDLE_VALUE : (HANDLE)(intptr_t)file;
}

void TakeModeOfReplacedFile(int fd, const char* windowsPath) {
    char posix[4096];
    struct stat old;
    if (RecordedMode(windowsPath, false) < 0 && ToPosixPath(windowsPath, posix, sizeof posix) &&
        lstat(posix, &old) == 0 && S_ISREG(old.st_mode))
        fchmod(fd, old.st_mode & 0777);
}

// Replaces `to` with `from` in one rename (the replacement has its
// permissions from its creation: TakeModeOfReplacedFile).
extern "C" BOOL MoveFileExA(const char* from, const char* to, DWORD flags) {
    char posixFrom[4096], posixTo[4096];
    if (!(flags & MOVEFILE_REPLACE_EXISTING) || !ToPosixPath(from, posixFrom, sizeof posixFrom) ||
        !ToPosixPath(to, posixTo, sizeof posixTo))
        return 0;
    CheckCreationInSandbox(posixTo);
    return rename(posixFrom, posixTo) == 0;
}

extern "C" BOOL DeleteFileA(const char* path) {
    char posix[4096];
    if (!ToPosixPath(path, posix, sizeof posix)) return 0;
    CheckCreationInSandbox(posix);  // a run removes only what it made
    struct stat found;
    // A folder is no file, whatever unlink would make of it.
    return lstat(posix, &found) == 0 && !S_ISDIR(found.st_mode) && unlink(posix) == 0;
}

static UINT ReadDirect(int fd, char* to, UINT count) {
    UINT done = 0;
    while (done < count) {
        ssize_t got = read(fd, to + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return (UINT)HFILE_ERROR;
        if (got == 0) break;
        done += (UINT)got;
    }
    return done;
}

extern "C" UINT _lread(HFILE file, void* to, UINT count) {
    FileBuffer* buffer = BufferOf(file);
    if (!buffer) return ReadDirect(file, (char*)to, count);
    if (!EmptyWrites(buffer)) return (UINT)HFILE_ERROR;
    UINT done = 0;
    while (done < count) {
        if (buffer->next == buffer->end) {
            if (count - done >= FILE_BUFFER_SIZE) {
                UINT got = ReadDirect(file, (char*)to + done, count - done);
                buffer->physical = -1;
                if (got == (UINT)HFILE_ERROR) return got;
                return done + got;
            }
            UINT got = ReadDirect(file, buffer->data, FILE_BUFFER_SIZE);
            if (got == (UINT)HFILE_ERROR) {
                buffer->physical = -1;
                return done ? done : got;
            }
            if (buffer->physical >= 0) buffer->physical += got;
            buffer->next = 0;
            buffer->end = got;
            if (got == 0) break;
        }
        size_t piece = buffer->end - buffer->next;
        if (piece > count - done) piece = count - done;
        memcpy((char*)to + done, buffer->data + buffer->next, piece);
        buffer->next += piece;
        done += (UINT)piece;
    }
    return done;
}

static uint64_t writeBudget;  // 0: no budget

void SetWriteBudgetForTesting(uint64_t bytes) { writeBudget = bytes; }

extern "C" UINT _lwrite(HFILE file, const char* from, UINT count) {
    if (writeBudget) {
        if (writeBudget <= count) return (UINT)HFILE_ERROR;
        writeBudget -= count;
    }
    FileBuffer* buffer = BufferOf(file);
    if (!buffer) return WriteAll(file, from, count) ? count : (UINT)HFILE_ERROR;
    if (buffer->failed) return (UINT)HFILE_ERROR;
    DropReadAhead(buffer);
    buffer->writing = true;
    if (buffer->next + count > FILE_BUFFER_SIZE && !EmptyWrites(buffer)) return (UINT)HFILE_ERROR;
    if (count >= FILE_BUFFER_SIZE) {
        buffer->physical = -1;
        if (!WriteAll(file, from, count)) {
            buffer->failed = true;
            return (UINT)HFILE_ERROR;
        }
        return count;
    }
    buffer->writing = true;
    memcpy(buffer->data + buffer->next, from, count);
    buffer->next += count;
    return count;
}

extern "C" LONG _llseek(HFILE file, LONG offset, int origin) {
    FileBuffer* buffer = BufferOf(file);
    if (buffer && !EmptyWrites(buffer)) return HFILE_ERROR;
    if (buffer && origin == FILE_CURRENT && buffer->end > buffer->next) {
        // A step within what was read ahead needs no system call.
        off_t ahead = (off_t)(buffer->end - buffer->next);
        if (offset >= 0 && offset <= ahead) {
            buffer->next += (size_t)offset;
            if (buffer->physical < 0) buffer->physical = lseek(file, 0, SEEK_CUR);
            off_t at = buffer->physical - (ahead - offset);
            return buffer->physical < 0 || at > 0x7FFFFFFF ? HFILE_ERROR : (LONG)at;
        }
    }
    DropReadAhead(buffer);
    int whence = origin == FILE_END ? SEEK_END : origin == FILE_CURRENT ? SEEK_CUR : SEEK_SET;
    off_t at = lseek(file, offset, whence);
    if (buffer) buffer->physical = at;
    if (at < 0 || at > 0x7FFFFFFF) return HFILE_ERROR;
    return (LONG)at;
}

// Writes out what was gathered before the file's times are set (a later
// write would change them); a failure is reported by _lclose.
void FlushFileForTimes(int fd) { EmptyWrites(BufferOf(fd)); }

// Test seam: SFX_TEST_FAIL_CLOSE names a file (its last component) whose
// close fails, as a close does when the system reports a write it did
// behind.
static bool CloseFailsForTesting(int fd) {
    static const char* const name = getenv("SFX_TEST_FAIL_CLOSE");
    if (!name || !*name) return false;
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) return false;
    target[length] = 0;
    const char* last = strrchr(target, '/');
    return strcmp(last ? last + 1 : target, name) == 0;
}

extern "C" HFILE _lclose(HFILE file) {
    FileBuffer* buffer = BufferOf(file);
    bool ok = EmptyWrites(buffer) && !(buffer && buffer->failed) && !CloseFailsForTesting(file);
    if (buffer) buffer->fd.store(-1, std::memory_order_release);
    if (close(file) != 0) ok = false;
    return ok ? 0 : HFILE_ERROR;
}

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
    const char* base = name ? name + 1 : posix;
    size_t length = strnlen(base, sizeof data->cFileName - 1);
    memcpy(data->cFileName, base, length);
    data->cFileName[length] = 0;
    return (HANDLE)data;
}

extern "C" BOOL FindClose(HANDLE find) { return find != INVALID_HANDLE_VALUE; }

extern "C" DWORD GetFileAttributesA(const char* path) {
    char posix[4096];
    struct stat info;
    if (!ToPosixPath(path, posix, sizeof posix) || stat(posix, &info) != 0)
        return INVALID_FILE_ATTRIBUTES;
    return S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0x80;
}
