// Files and folders into a ZIP archive.
//
// The walk gathers every entry with its name, then the names are sorted and
// checked; the files are read and compressed by a pool of threads, each
// taking the next file from a shared counter, and the results are put
// together in the sorted order, so that scheduling never shows in the
// output. Nothing of the build machine goes in but whether a file is
// executable: no owner, no other permission bits (each entry is 0755 or
// 0644), no extra fields, and times as DOS times only.
#include "builder/tree.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include "builder/win32.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#endif

#include "archive/entry_name.h"
#include "archive/zip_format.h"
#include "builder/compress.h"
#include "builder/crypt.h"
#include "decode/crc32.h"
#include "output/unsafe_names.h"

std::string Shown(const std::string& path) {
    bool utf8 = IsStrictUtf8((const BYTE*)path.data(), (unsigned)path.size());
    std::string out;
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7F || (!utf8 && c > 0x7F)) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += (char)c;
        }
    }
    return out;
}

namespace {

enum : uint32_t {
    MAX_ENTRIES = 0xFFFE,           // 0xFFFF in the end record stands for "see the ZIP64 record"
    MAX_NAME_LENGTH = 0xFFFF,
    MADE_BY_UNIX_20 = HOST_UNIX << 8 | 20,  // version 2.0 on Unix: the attributes hold a mode
    NEEDS_STORED = 10,
    NEEDS_DEFLATED = 20,            // also for folders and for encryption
    DOS_DIRECTORY = 0x10,
    // External attributes: the Unix mode in the upper half, the DOS folder
    // bit in the lower for tools that read only that.
    ATTRIBUTES_FOLDER = (0040755u << 16) | DOS_DIRECTORY,
    ATTRIBUTES_EXECUTABLE = 0100755u << 16,
    ATTRIBUTES_FILE = 0100644u << 16,
    FIRST_DOS_DATE = (0 << 9) | (1 << 5) | 1,   // 1980-01-01
    LAST_DOS_DATE = (127 << 9) | (12 << 5) | 31, // 2107-12-31
    LAST_DOS_TIME = (23 << 11) | (59 << 5) | 29, // 23:59:58
};

struct Item {
    std::string name;   // as stored: '/' between components, and behind a folder's
    std::string path;   // where it lies
    bool folder = false;
    int64_t mtime = 0;
    uint64_t size = 0;
    bool executable = false;  // any execute bit set
};

// What a file becomes: its data as stored (deflated or not), with CRC and size.
struct Packed {
    Bytes data;
    uint32_t crc = 0, size = 0;
    bool deflated = false;
    bool encrypted = false;
    std::string error;  // set when the file could not be read
};

[[noreturn]] void Refuse(const std::string& path, const std::string& why) { throw BuildError(path + ": " + why); }

// A limit of the whole archive (entries, total size) reached: the walk ends
// there, where a refused path only ends that path's visit.
struct LimitReached : BuildError {
    using BuildError::BuildError;
};

#ifdef _WIN32
const char SEPARATOR = '\\';
const char* const PATH_ENDS = "/\\:";  // what ends a folder's part of a path ("C:x" is x in C:'s folder)
#else
const char SEPARATOR = '/';
const char* const PATH_ENDS = "/";
#endif

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || std::strchr(PATH_ENDS, folder.back()) ? folder + name : folder + SEPARATOR + name;
}

}  // namespace

std::string NameProblem(const std::string& name) {
    if (!IsStrictUtf8((const BYTE*)name.data(), (unsigned)name.size())) return "the name is not valid UTF-8";
    for (unsigned char c : name) {
        if (c < 0x20) return "the name holds a control character, which Windows does not allow in names";
        if (std::strchr("<>:\"|?*", c))
            return std::string("the name holds '") + (char)c + "', which Windows does not allow in names";
        if (c == '\\') return "the name holds '\\', which the self-extractor takes for a folder separator";
    }
    if (name.find_first_not_of(". ") == std::string::npos)
        return "the name is only dots and blanks, which Windows shortens to another name";
    if (IsDeviceName(name.data(), name.data() + name.size())) return "the name is that of a Windows device";
    return "";
}

namespace {

// ---------------------------------------------------------------- the system
//
// What the walk and the packers ask of the system, once for POSIX and once
// for Windows: what a path is, the names in a folder, a file's bytes, the
// threads, and the calendar.

// What a path is, as the walk sees it.
struct Node {
    enum Kind { FILE, FOLDER, LINK, FIFO, SOCKET, DEVICE, OTHER } kind = OTHER;
    uint64_t size = 0;
    int64_t mtime = 0;          // seconds since 1970
    bool executable = false;    // any execute bit set
    FileId id;
};

#ifndef _WIN32

const char LINK_REFUSAL[] = "is a symbolic link (--follow-links takes its target)";

Node Examine(const std::string& path, bool followLinks) {
    struct stat info;
    int r = followLinks ? stat(path.c_str(), &info) : lstat(path.c_str(), &info);
    if (r != 0) Refuse(Shown(path), std::strerror(errno));
    Node node;
    node.kind = S_ISLNK(info.st_mode)    ? Node::LINK
                : S_ISREG(info.st_mode)  ? Node::FILE
                : S_ISDIR(info.st_mode)  ? Node::FOLDER
                : S_ISFIFO(info.st_mode) ? Node::FIFO
                : S_ISSOCK(info.st_mode) ? Node::SOCKET
                : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? Node::DEVICE
                                                                 : Node::OTHER;
    node.size = (uint64_t)info.st_size;
    node.mtime = (int64_t)info.st_mtime;
    node.executable = (info.st_mode & 0111) != 0;
    node.id.device = (uint64_t)info.st_dev;
    node.id.index = (uint64_t)info.st_ino;
    return node;
}

// The names in a folder, but "." and "..", in the order the system lists them.
std::vector<std::string> ListFolder(const std::string& path, std::vector<std::string>&) {
    std::vector<std::string> children;
    DIR* dir = opendir(path.c_str());
    if (!dir) Refuse(Shown(path), std::string("cannot read the folder: ") + std::strerror(errno));
    errno = 0;
    while (dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) children.push_back(d->d_name);
        errno = 0;
    }
    int error = errno;
    closedir(dir);
    if (error) Refuse(Shown(path), std::string("cannot read the folder: ") + std::strerror(error));
    return children;
}

// Reads a whole file, nothing more than 4 GiB - 1. The buffer starts one
// byte larger than the size the walk saw, so that the end shows without a
// second buffer, and keeps no spare room afterwards.
Bytes ReadWhole(const std::string& path, uint64_t expected) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) Refuse(Shown(path), std::string("cannot open: ") + std::strerror(errno));
    Bytes data((size_t)expected + 1);
    size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            if (got >= 0xFFFFFFFFu) {
                close(fd);
                Refuse(Shown(path), "grew beyond 4 GiB while it was read");
            }
            data.resize(got + (1 << 20));
        }
        ssize_t n = read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            close(fd);
            Refuse(Shown(path), std::string("cannot read: ") + std::strerror(error));
        }
        if (n == 0) break;
        got += (size_t)n;
    }
    close(fd);
    if (got >= 0xFFFFFFFFu) Refuse(Shown(path), "grew beyond 4 GiB while it was read");
    data.resize(got);
    data.shrink_to_fit();
    return data;
}

size_t ProcessorCount() { return std::max(1u, std::thread::hardware_concurrency()); }

// Runs `work` on the calling thread and on `count` - 1 more, until all end.
void RunOnThreads(size_t count, const std::function<void()>& work) {
    std::vector<std::thread> pool;
    for (size_t t = 1; t < count; t++) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
}

// The calendar date and time of `seconds`, in UTC or in local time.
bool CivilTime(int64_t seconds, bool utc, struct tm* tm) {
    time_t t = (time_t)seconds;
    return (utc ? gmtime_r(&t, tm) : localtime_r(&t, tm)) != nullptr;
}

#else

// Windows keeps no mode bits: no file is executable, every one is 0644, so
// the same files give the same archive on either system. Reparse points
// (symbolic links, junctions, mount points) count as links.
const char LINK_REFUSAL[] = "is a symbolic link or junction (--follow-links takes its target)";
const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const int64_t FILETIME_1970 = 116444736000000000;  // 100 ns units from 1601 to 1970
const int64_t FILETIME_SECOND = 10000000;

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

// The names in a folder, but "." and "..", in the order the system lists
// them; a name that UTF-8 cannot spell (an unpaired surrogate) is left out
// and added to `refused`.
std::vector<std::string> ListFolder(const std::string& path, std::vector<std::string>& refused) {
    std::vector<std::string> children;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(WidePath(Join(path, "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return children;  // a drive's empty root: not even "."
        Refuse(Shown(path), "cannot read the folder: " + SystemMessage(error));
    }
    do {
        std::string name;
        bool exact = WideToUtf8String(found.cFileName, wcslen(found.cFileName), &name);
        if (!exact)
            refused.push_back(Shown(Join(path, name)) +
                              ": the name is not valid Unicode (it holds an unpaired surrogate)");
        else if (name != "." && name != "..")
            children.push_back(name);
    } while (FindNextFileW(search, &found));
    DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) Refuse(Shown(path), "cannot read the folder: " + SystemMessage(error));
    return children;
}

// Reads a whole file, nothing more than 4 GiB - 1, as the POSIX version.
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

size_t ProcessorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return std::max<size_t>(1, info.dwNumberOfProcessors);
}

DWORD WINAPI RunWork(void* work) {
    (*(const std::function<void()>*)work)();
    return 0;
}

// Runs `work` on the calling thread and on up to `count` - 1 more, until
// all end. The work takes its items from a shared counter, so a thread the
// system does not give only makes the build slower.
void RunOnThreads(size_t count, const std::function<void()>& work) {
    std::vector<HANDLE> pool;
    for (size_t t = 1; t < count; t++) {
        HANDLE h = CreateThread(nullptr, 0, RunWork, (void*)&work, 0, nullptr);
        if (!h) break;
        pool.push_back(h);
    }
    work();
    for (HANDLE h : pool) {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }
}

// The calendar date and time of `seconds`, in UTC or in local time. Local
// time is the system's conversion of the time as it is now, the one the
// self-extractor reverses (LocalFileTimeToFileTime), whatever TZ says.
bool CivilTime(int64_t seconds, bool utc, struct tm* tm) {
    if (seconds < -FILETIME_1970 / FILETIME_SECOND || seconds > (INT64_MAX - FILETIME_1970) / FILETIME_SECOND)
        return false;
    uint64_t units = (uint64_t)(seconds * FILETIME_SECOND + FILETIME_1970);
    FILETIME ft{(DWORD)units, (DWORD)(units >> 32)}, local;
    SYSTEMTIME st;
    if (!utc && !FileTimeToLocalFileTime(&ft, &local)) return false;
    if (!FileTimeToSystemTime(utc ? &ft : &local, &st)) return false;
    *tm = {};
    tm->tm_year = st.wYear - 1900;
    tm->tm_mon = st.wMonth - 1;
    tm->tm_mday = st.wDay;
    tm->tm_hour = st.wHour;
    tm->tm_min = st.wMinute;
    tm->tm_sec = st.wSecond;
    return true;
}

#endif

// ---------------------------------------------------------------- the walk

// Every path refused is recorded in `refused` ("PATH: reason", in the order
// met) and the walk goes on past it, so that one run reports them all; only
// a limit of the whole archive ends it (LimitReached).
struct Walk {
    const TreeOptions& options;
    std::vector<Item> items;
    std::vector<FileId> open;   // the folders being walked, against link loops
    uint64_t total = 0;
    std::vector<std::string> refused;
    bool outputLeftOut = false;   // the output of an earlier build was met and passed over
    std::string outputFolder;     // the folder walked that holds the output, if one does

    void Add(Item item) {
        if (item.name.size() > MAX_NAME_LENGTH)
            Refuse(Shown(item.path), "the name in the archive is " + std::to_string(item.name.size()) +
                                         " bytes long; at most 65535 fit");
        items.push_back(std::move(item));
        if (items.size() > MAX_ENTRIES)
            throw LimitReached(Shown(items.back().path) + ": more than 65534 entries; 65535 and more need "
                                                          "ZIP64, which the self-extractor does not read");
    }

    bool IsOutput(const Node& node) const {
        return options.skipKnown && node.kind == Node::FILE && node.id == options.skip;
    }

    // `name` is the entry name without the '/' of a folder, empty for a
    // folder given as an input (its contents go in, not the folder).
    void Visit(const std::string& path, const std::string& name, const Node& node) {
        if (node.kind == Node::LINK) Refuse(Shown(path), LINK_REFUSAL);
        if (node.kind == Node::FILE) {
            if (node.size >= 0xFFFFFFFFu)
                Refuse(Shown(path), "larger than 4 GiB, which needs ZIP64 (the self-extractor reads no ZIP64)");
            total += node.size;
            if (total > 0xFFFFFFFFu)
                throw LimitReached(Shown(path) + ": the files add up to more than 4 GiB, which the "
                                                 "self-extractor's progress count cannot hold");
            Add(Item{name, path, false, node.mtime, node.size, node.executable});
            return;
        }
        if (node.kind != Node::FOLDER) {
            const char* what = node.kind == Node::FIFO     ? "a FIFO (named pipe)"
                               : node.kind == Node::SOCKET ? "a socket"
                               : node.kind == Node::DEVICE ? "a device"
                                                           : "neither a file nor a folder";
            Refuse(Shown(path), std::string("is ") + what + "; only files and folders can go in");
        }
        if (std::find(open.begin(), open.end(), node.id) != open.end())
            Refuse(Shown(path), "a link leads back to a folder that holds it");
        if (options.knowOutputFolder && node.id == options.outputFolder && outputFolder.empty()) outputFolder = path;
        if (!name.empty()) Add(Item{name + "/", path, true, node.mtime, 0});

        std::vector<std::string> children = ListFolder(path, refused);
        std::sort(children.begin(), children.end());

        open.push_back(node.id);
        for (const std::string& child : children)
            Enter(Join(path, child), name.empty() ? child : name + "/" + child, child);
        open.pop_back();
    }

    // Refuses a path by its own name, `component`; a folder is still
    // walked, for what else in it would be refused. False: the name is good.
    bool RefusedByName(const std::string& path, const std::string& name, const std::string& component,
                       const Node& node) {
        std::string problem = NameProblem(component);
        if (problem.empty()) return false;
        refused.push_back(Shown(path) + ": " + problem);
        if (node.kind == Node::FOLDER) Visit(path, name, node);
        return true;
    }

    // One path in a folder walked, `component` its own name. The output of
    // an earlier build stays out before its name is looked at.
    void Enter(const std::string& path, const std::string& name, const std::string& component) {
        try {
            Node node = Examine(path, options.followLinks);
            if (IsOutput(node)) {
                outputLeftOut = true;
                return;
            }
            if (!RefusedByName(path, name, component, node)) Visit(path, name, node);
        } catch (const LimitReached&) {
            throw;
        } catch (const BuildError& e) {
            refused.push_back(e.what());
        }
    }

    void Input(const std::string& path) {
        try {
            Node node = Examine(path, options.followLinks);
            if (node.kind == Node::FOLDER) {
                Visit(path, "", node);
                return;
            }
            if (IsOutput(node)) Refuse(Shown(path), "is the output file, which cannot go into itself");
            // A file goes in under its own name.
            std::string trimmed = path;
            while (trimmed.size() > 1 && std::strchr(PATH_ENDS, trimmed.back()) && trimmed.back() != ':')
                trimmed.pop_back();
            std::string base = trimmed.substr(trimmed.find_last_of(PATH_ENDS) + 1);
            if (!RefusedByName(path, base, base, node)) Visit(path, base, node);
        } catch (const LimitReached&) {
            throw;
        } catch (const BuildError& e) {
            refused.push_back(e.what());
        }
    }
};

// The entries in their fixed order; two inputs that give one name are
// refused (each second one added to `refused`), unless both give a folder.
void SortAndMerge(std::vector<Item>& items, std::vector<std::string>& refused) {
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    std::vector<Item> kept;
    for (Item& item : items) {
        if (!kept.empty() && kept.back().name == item.name) {
            if (!item.folder)
                refused.push_back(Shown(item.path) + ": gives the name '" + Shown(item.name) + "', which " +
                                  Shown(kept.back().path) + " gives too");
            continue;
        }
        kept.push_back(std::move(item));
    }
    // A file and a folder of one name ("a" and "a/") sort apart.
    std::vector<const Item*> folders;
    for (const Item& item : kept)
        if (item.folder) folders.push_back(&item);
    for (const Item& item : kept) {
        if (item.folder) continue;
        auto at = std::lower_bound(folders.begin(), folders.end(), item.name + "/",
                                   [](const Item* f, const std::string& n) { return f->name < n; });
        if (at != folders.end() && (*at)->name == item.name + "/")
            refused.push_back(Shown(item.path) + ": gives the name '" + Shown(item.name) + "', which the folder " +
                              Shown((*at)->path) + " gives too");
    }
    items = std::move(kept);
}

Packed Pack(const Item& item, Compressor& compressor, const std::string& password) {
    Packed p;
    Bytes data = ReadWhole(item.path, item.size);
    p.size = (uint32_t)data.size();
    p.crc = ~UpdateCrc(0xFFFFFFFFu, data.data(), data.size());
    p.deflated = compressor.Deflate(data, p.data);
    if (!p.deflated) p.data = std::move(data);
    if (!password.empty()) {
        p.data = Encrypt(p.data, password, (uint8_t)(p.crc >> 24));
        p.encrypted = true;
    }
    return p;
}

// Every file packed, on up to one thread per processor. The first failure
// in entry order is the one reported, whichever thread met it first.
std::vector<Packed> PackAll(const std::vector<Item>& items, const TreeOptions& options) {
    std::vector<Packed> packed(items.size());
    std::vector<size_t> files;
    for (size_t i = 0; i < items.size(); i++)
        if (!items[i].folder) files.push_back(i);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        std::unique_ptr<Compressor> compressor;
        for (size_t k; !failed && (k = next++) < files.size();) {
            size_t i = files[k];
            try {
                if (!compressor) compressor.reset(new Compressor(options.level, options.zopfli));
                packed[i] = Pack(items[i], *compressor, options.password);
            } catch (const std::bad_alloc&) {
                packed[i].error = Shown(items[i].path) + ": not enough memory to pack it";
                failed = true;
            } catch (const std::exception& e) {
                packed[i].error = e.what();
                failed = true;
            }
        }
    };
    RunOnThreads(std::min(ProcessorCount(), std::max<size_t>(files.size(), 1)), work);
    for (const Packed& p : packed)
        if (!p.error.empty()) throw BuildError(p.error);
    return packed;
}

// SOURCE_DATE_EPOCH, when set: a decimal count of seconds since 1970.
bool SourceDateEpoch(int64_t* seconds) {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (!text) return false;
    std::string s = text;
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos)
        throw BuildError("SOURCE_DATE_EPOCH: '" + Shown(s) + "' is not a decimal count of seconds");
    *seconds = std::stoll(s);
    return true;
}

// DOS date (high half) and time (low half); the range of DOS dates bounds it.
uint32_t DosDateTime(int64_t seconds, bool utc) {
    struct tm tm;
    if (!CivilTime(seconds, utc, &tm)) return FIRST_DOS_DATE << 16;
    if (tm.tm_year < 80) return FIRST_DOS_DATE << 16;
    if (tm.tm_year > 207) return (uint32_t)LAST_DOS_DATE << 16 | LAST_DOS_TIME;
    uint32_t date = (uint32_t)(tm.tm_year - 80) << 9 | (uint32_t)(tm.tm_mon + 1) << 5 | (uint32_t)tm.tm_mday;
    uint32_t time = (uint32_t)tm.tm_hour << 11 | (uint32_t)tm.tm_min << 5 | (uint32_t)tm.tm_sec / 2;
    return date << 16 | time;
}

bool IsAscii(const std::string& name) {
    return std::all_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x80; });
}

void AppendName(Bytes& b, const std::string& name) { b.insert(b.end(), name.begin(), name.end()); }

}  // namespace

Bytes BuildTreeArchive(const TreeOptions& options, std::vector<std::string>* notes) {
    int64_t epoch = 0;
    bool clamp = SourceDateEpoch(&epoch);

    Walk walk{options, {}, {}, 0, {}, false, {}};
    std::vector<std::string>& refused = walk.refused;
    try {
        for (const std::string& path : options.paths) walk.Input(path);
    } catch (const LimitReached& e) {
        refused.push_back(e.what());
        throw BuildErrors(refused);
    }
    std::vector<Item>& items = walk.items;
    SortAndMerge(items, refused);
    if (!refused.empty()) throw BuildErrors(refused);
    bool several = options.paths.size() > 1;
    if (items.empty() && walk.outputLeftOut)
        Refuse(Shown(options.paths.front()),
               std::string(several ? "hold" : "holds") +
                   " nothing but the output file, which is left out of the archive: nothing to put in");
    if (items.empty())
        Refuse(Shown(options.paths.front()), several ? "empty folders: nothing to put in"
                                                     : "an empty folder: nothing to put in");
    if (walk.outputLeftOut || !walk.outputFolder.empty())
        notes->push_back(Shown(options.outputPath) + ": the output file lies in " +
                         (walk.outputFolder.empty() ? std::string("a folder") : Shown(walk.outputFolder)) +
                         ", which is packed; it is left out of the archive");

    std::vector<Packed> packed = PackAll(items, options);
    uint64_t length = END_RECORD_SIZE;
    for (size_t i = 0; i < items.size(); i++)
        length += LOCAL_HEADER_SIZE + CENTRAL_HEADER_SIZE + 2 * items[i].name.size() + packed[i].data.size();
    if (length > 0xFFFFFFFFu)
        throw BuildError("the archive would take " + std::to_string(length) +
                         " bytes, more than 4 GiB, which needs ZIP64 (the self-extractor reads no ZIP64)");

    Bytes zip, central;
    zip.reserve((size_t)length);
    for (size_t i = 0; i < items.size(); i++) {
        const Item& item = items[i];
        const Packed& p = packed[i];
        uint32_t flags = (IsAscii(item.name) ? 0u : (uint32_t)FLAG_UTF8_NAME) |
                         (p.encrypted ? (uint32_t)FLAG_ENCRYPTED : 0u);
        uint32_t method = p.deflated ? METHOD_DEFLATED : METHOD_STORED;
        uint32_t needs = item.folder || p.deflated || p.encrypted ? NEEDS_DEFLATED : NEEDS_STORED;
        uint32_t when = DosDateTime(clamp ? std::min(item.mtime, epoch) : item.mtime, clamp);
        uint32_t offset = (uint32_t)zip.size();

        Append32(zip, ZipSignatureValue(SIG_LOCAL_HEADER));
        for (uint32_t v : {needs, flags, method, when & 0xFFFF, when >> 16}) Append16(zip, v);
        for (uint32_t v : {p.crc, (uint32_t)p.data.size(), p.size}) Append32(zip, v);
        Append16(zip, (uint32_t)item.name.size());
        Append16(zip, 0);
        AppendName(zip, item.name);
        zip.insert(zip.end(), p.data.begin(), p.data.end());

        Append32(central, ZipSignatureValue(SIG_CENTRAL_HEADER));
        for (uint32_t v : {(uint32_t)MADE_BY_UNIX_20, needs, flags, method, when & 0xFFFF, when >> 16})
            Append16(central, v);
        for (uint32_t v : {p.crc, (uint32_t)p.data.size(), p.size}) Append32(central, v);
        for (uint32_t v : {(uint32_t)item.name.size(), 0u, 0u, 0u, 0u}) Append16(central, v);  // name, extra,
                                                                                           // comment, disk, internal
        Append32(central, item.folder       ? (uint32_t)ATTRIBUTES_FOLDER
                          : item.executable ? (uint32_t)ATTRIBUTES_EXECUTABLE
                                            : (uint32_t)ATTRIBUTES_FILE);
        Append32(central, offset);
        AppendName(central, item.name);
        packed[i].data = Bytes();  // the archive holds it now
    }
    uint32_t centralOffset = (uint32_t)zip.size();
    zip.insert(zip.end(), central.begin(), central.end());
    Append32(zip, ZipSignatureValue(SIG_END_OF_CENTRAL));
    for (uint32_t v : {0u, 0u, (uint32_t)items.size(), (uint32_t)items.size()}) Append16(zip, v);
    Append32(zip, (uint32_t)central.size());
    Append32(zip, centralOffset);
    Append16(zip, 0);
    return zip;
}
