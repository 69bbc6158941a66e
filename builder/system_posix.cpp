// The builder's process and machine on POSIX (builder/system.h), and its
// entry: the arguments are taken as they come, UTF-8 like every text the
// builder holds.
#include "builder/system.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "builder/bytes.h"
#include "builder/mksfx.h"

size_t ProcessorCount() { return std::max(1u, std::thread::hardware_concurrency()); }

void RunOnThreads(size_t count, const std::function<void()>& work) {
    std::vector<std::thread> pool;
    for (size_t t = 1; t < count; t++) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
}

bool CivilTime(int64_t seconds, bool utc, struct tm* tm) {
    time_t t = (time_t)seconds;
    return (utc ? gmtime_r(&t, tm) : localtime_r(&t, tm)) != nullptr;
}

void FillRandom(uint8_t* bytes, size_t count) {
    size_t got = 0;
    while (got < count) {
        ssize_t n = getrandom(bytes + got, count - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        got += (size_t)n;
    }
    if (got == count) return;
    // Kernels older than getrandom(): the device gives the same.
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    got = 0;
    while (fd >= 0 && got < count) {
        ssize_t n = read(fd, bytes + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (size_t)n;
    }
    int error = errno;
    if (fd >= 0) close(fd);
    if (got != count) throw BuildError(std::string("/dev/urandom: cannot read: ") + std::strerror(error));
}

unsigned TerminalColumns() {
    if (!isatty(STDERR_FILENO)) return 0;
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    const char* columns = std::getenv("COLUMNS");
    int n = columns ? std::atoi(columns) : 0;
    return n > 0 ? (unsigned)n : 80;
}

std::filesystem::path ProgramPath(const char* argv0) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv0, ec);
    return self;
}

int main(int argc, char** argv) { return MksfxMain(argc, argv); }
