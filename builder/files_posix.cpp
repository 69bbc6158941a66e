// The builder's file system on POSIX (builder/files.h).
#include "builder/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "builder/names.h"

// Errors name the file first, as "PATH: reason", like the other tools of
// the system do.

namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& why) { throw BuildError(path + ": " + why); }

}  // namespace

// ---------------------------------------------------------------- inputs and outputs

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

// ---------------------------------------------------------------- paths

const char PATH_ENDS[] = "/";

std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder.empty() || std::strchr(PATH_ENDS, folder.back()) ? folder + name : folder + '/' + name;
}

std::string FolderOf(const std::string& path) {
    size_t at = path.find_last_of('/');
    if (at == std::string::npos) return ".";
    return path.substr(0, at == 0 ? 1 : at);
}

// ---------------------------------------------------------------- the walk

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
