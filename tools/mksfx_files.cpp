#include "tools/mksfx_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Errors name the file first, as "PATH: reason", like the other tools of
// the system do.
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
