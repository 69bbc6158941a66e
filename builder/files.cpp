#include "builder/files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include "builder/win32.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

// Errors name the file first, as "PATH: reason", like the other tools of
// the system do.

#ifndef _WIN32
// ---------------------------------------------------------------- POSIX

Bytes ReadFile(const std::string& path, const char* what) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw BuildError(path + ": cannot open the " + what + ": " + std::strerror(errno));
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        int error = errno;
        bool folder = S_ISDIR(info.st_mode);
        close(fd);
        if (folder) throw BuildError(path + ": is a folder; the " + std::string(what) + " must be a file");
        throw BuildError(path + ": the " + std::string(what) + " is not a regular file" +
                         (error ? std::string(": ") + std::strerror(error) : std::string()));
    }
    Bytes data;
    data.reserve((size_t)info.st_size);
    unsigned char piece[1 << 16];
    for (;;) {
        ssize_t n = read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            close(fd);
            throw BuildError(path + ": cannot read the " + what + ": " + std::strerror(error));
        }
        if (n == 0) break;
        data.insert(data.end(), piece, piece + n);
    }
    close(fd);
    return data;
}

void WriteFileAtomically(const std::string& path, const Bytes& data, bool executable) {
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0) throw BuildError(path + ": cannot create a file beside it: " + std::strerror(errno));
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (size_t)n;
    }
    int error = done == data.size() ? 0 : errno;
    if (!error && fchmod(fd, executable ? 0755 : 0644) != 0) error = errno;
    if (!error && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    if (!error && rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        unlink(temp.c_str());
        throw BuildError(path + ": cannot write: " + std::strerror(error ? error : EIO));
    }
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FindFileId(const std::string& path, FileId* id) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    id->device = (uint64_t)info.st_dev;
    id->index = (uint64_t)info.st_ino;
    return true;
}

#else
// ---------------------------------------------------------------- Windows

namespace {

const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle closed when it goes out of scope.
struct Handle {
    HANDLE h;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

}  // namespace

Bytes ReadFile(const std::string& path, const char* what) {
    std::wstring wide = WidePath(path);
    Handle file(CreateFileW(wide.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.ok()) {
        DWORD error = GetLastError();
        DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            throw BuildError(path + ": is a folder; the " + std::string(what) + " must be a file");
        throw BuildError(path + ": cannot open the " + what + ": " + SystemMessage(error));
    }
    LARGE_INTEGER size;
    if (GetFileType(file.h) != FILE_TYPE_DISK || !GetFileSizeEx(file.h, &size))
        throw BuildError(path + ": the " + std::string(what) + " is not a regular file");
    if ((uint64_t)size.QuadPart > (uint64_t)0x7FFFFFFF)
        throw BuildError(path + ": the " + std::string(what) + " is larger than 2 GiB");
    Bytes data;
    data.reserve((size_t)size.QuadPart);
    unsigned char piece[1 << 16];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file.h, piece, sizeof piece, &n, nullptr))
            throw BuildError(path + ": cannot read the " + what + ": " + LastErrorMessage());
        if (n == 0) break;
        data.insert(data.end(), piece, piece + n);
    }
    return data;
}

// The temporary file is made with CREATE_NEW under a name not yet taken, as
// mkstemp does; MoveFileExW then puts it in the target's place, replacing
// an earlier build.
void WriteFileAtomically(const std::string& path, const Bytes& data, bool) {
    std::wstring target = WidePath(path);
    std::wstring temp;
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    for (unsigned attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; attempt++) {
        wchar_t suffix[32];
        swprintf(suffix, 32, L".%08lx%04x", (unsigned long)(GetTickCount() ^ GetCurrentProcessId() << 12), attempt);
        temp = WidePath(path + std::string(suffix, suffix + wcslen(suffix)));
        h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        error = GetLastError();
        if (h == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    if (h == INVALID_HANDLE_VALUE)
        throw BuildError(path + ": cannot create a file beside it: " + SystemMessage(error));
    size_t done = 0;
    error = 0;
    while (done < data.size()) {
        DWORD n = 0;
        DWORD piece = (DWORD)std::min<size_t>(data.size() - done, 1 << 24);
        if (!WriteFile(h, data.data() + done, piece, &n, nullptr) || n == 0) {
            error = GetLastError();
            break;
        }
        done += n;
    }
    if (!error && !FlushFileBuffers(h)) error = GetLastError();
    if (!CloseHandle(h) && !error) error = GetLastError();
    if (!error && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error) {
        DeleteFileW(temp.c_str());
        throw BuildError(path + ": cannot write: " + SystemMessage(error));
    }
}

bool IsFolder(const std::string& path) {
    DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FindFileId(const std::string& path, FileId* id) {
    Handle file(CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!file.ok() || !GetFileInformationByHandle(file.h, &info)) return false;
    id->device = info.dwVolumeSerialNumber;
    id->index = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    return true;
}

#endif
