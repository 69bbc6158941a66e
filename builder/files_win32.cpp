// The builder's file system on Windows (builder/files.h): every path goes
// to the system's wide calls as UTF-16 (builder/win32.h).
#include "builder/files.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "builder/names.h"
#include "builder/win32.h"

// Errors name the file first, as "PATH: reason", like the other tools of
// the system do.

namespace {

const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

[[noreturn]] void Refuse(const std::string& path, const std::string& why) { throw BuildError(path + ": " + why); }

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

// ---------------------------------------------------------------- inputs and outputs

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

// ---------------------------------------------------------------- paths

const char PATH_ENDS[] = "/\\:";

std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder.empty() || std::strchr(PATH_ENDS, folder.back()) ? folder + name : folder + '\\' + name;
}

std::string FolderOf(const std::string& path) {
    size_t at = path.find_last_of(PATH_ENDS);
    if (at != std::string::npos && (path[at] == ':' || (at > 0 && path[at - 1] == ':'))) return path.substr(0, at + 1);
    if (at == std::string::npos) return ".";
    return path.substr(0, at == 0 ? 1 : at);
}

// ---------------------------------------------------------------- the walk

// Windows keeps no mode bits: no file is executable, every one is 0644, so
// the same files give the same archive on either system. Reparse points
// (symbolic links, junctions, mount points) count as links.
const char LINK_REFUSAL[] = "is a symbolic link or junction (--follow-links takes its target)";

Node Examine(const std::string& path, bool followLinks) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING, flags,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) Refuse(Shown(path), LastErrorMessage());
    Node node;
    DWORD type = GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info;
    if (type != FILE_TYPE_DISK) {
        node.kind = type == FILE_TYPE_PIPE ? Node::FIFO : Node::DEVICE;
    } else if (!GetFileInformationByHandle(h, &info)) {
        std::string why = LastErrorMessage();
        CloseHandle(h);
        Refuse(Shown(path), why);
    } else {
        node.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !followLinks ? Node::LINK
                    : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)                   ? Node::FOLDER
                                                                                         : Node::FILE;
        node.size = (uint64_t)info.nFileSizeHigh << 32 | info.nFileSizeLow;
        int64_t since1601 = (int64_t)((uint64_t)info.ftLastWriteTime.dwHighDateTime << 32 |
                                      info.ftLastWriteTime.dwLowDateTime);
        int64_t units = since1601 - FILETIME_1970;
        node.mtime = units / FILETIME_SECOND - (units % FILETIME_SECOND < 0 ? 1 : 0);
        node.id.device = info.dwVolumeSerialNumber;
        node.id.index = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    }
    CloseHandle(h);
    return node;
}

// A name that UTF-8 cannot spell holds an unpaired surrogate.
std::vector<std::string> ListFolder(const std::string& path, std::vector<std::string>& refused) {
    std::vector<std::string> children;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(WidePath(JoinPath(path, "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return children;  // a drive's empty root: not even "."
        Refuse(Shown(path), "cannot read the folder: " + SystemMessage(error));
    }
    do {
        std::string name;
        bool exact = WideToUtf8String(found.cFileName, wcslen(found.cFileName), &name);
        if (!exact)
            refused.push_back(Shown(JoinPath(path, name)) +
                              ": the name is not valid Unicode (it holds an unpaired surrogate)");
        else if (name != "." && name != "..")
            children.push_back(name);
    } while (FindNextFileW(search, &found));
    DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) Refuse(Shown(path), "cannot read the folder: " + SystemMessage(error));
    return children;
}

Bytes ReadWhole(const std::string& path, uint64_t expected) {
    HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) Refuse(Shown(path), "cannot open: " + LastErrorMessage());
    Bytes data((size_t)expected + 1);
    size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            if (got >= 0xFFFFFFFFu - (1 << 20)) {
                CloseHandle(h);
                Refuse(Shown(path), "grew beyond 4 GiB while it was read");
            }
            data.resize(got + (1 << 20));
        }
        DWORD n = 0;
        DWORD want = (DWORD)std::min<size_t>(data.size() - got, 1 << 24);
        if (!::ReadFile(h, data.data() + got, want, &n, nullptr)) {
            std::string why = LastErrorMessage();
            CloseHandle(h);
            Refuse(Shown(path), "cannot read: " + why);
        }
        if (n == 0) break;
        got += n;
    }
    CloseHandle(h);
    data.resize(got);
    data.shrink_to_fit();
    return data;
}
