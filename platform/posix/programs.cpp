// The installer's program and its temporary folder, for the native build
// (see platform/programs.h): a folder of mode 0700 named by 64 random bits, removal
// without following links that first gives read-only folders their owner's
// bits back, and the program started by its path alone
// (posix_spawn, no shell and no search of PATH).
#include "platform/programs.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/posix/posix_layer.h"
#include "platform/command_split.h"

extern char** environ;

// `size` bytes from the system's random source: getrandom, else
// /dev/urandom where the kernel lacks it.
static bool FillRandom(void* out, size_t size) {
    if (getrandom(out, size, 0) == (ssize_t)size) return true;
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool filled = read(fd, out, size) == (ssize_t)size;
    close(fd);
    return filled;
}

// The folder's name is "arcova-" and 64 random bits in hexadecimal, as on
// Windows; a name taken already (by chance, or by someone who guessed it)
// is never used: another is drawn.
bool MakeTemporaryFolder(char* folder, unsigned size) {
    const char* temp = getenv("TMPDIR");
    for (int attempt = 0; attempt < 100; attempt++) {
        uint64_t random;
        if (!FillRandom(&random, sizeof random)) return false;
        char path[4096];
        snprintf(path, sizeof path, "%s/arcova-%016llx", temp && *temp ? temp : "/tmp", (unsigned long long)random);
        if (mkdir(path, 0700) == 0) {
            ToWindowsPath(path, folder, size);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Opens a folder inside the tree, never through a link. One that cannot be
// read gets its owner's bits back by name first; the link test of that
// change and the open's own keep a link from being followed either way.
static int OpenFolderIn(int parent, const char* name) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(parent, name, flags);
    if (fd < 0 && errno == EACCES && fchmodat(parent, name, 0700, AT_SYMLINK_NOFOLLOW) == 0)
        fd = openat(parent, name, flags);
    return fd;
}

// Removes everything in the folder open as `fd` (closed here); false when
// something stays. A folder's entries can only go when it has its owner's
// write and search bits, which it gets back before it is read: the archive
// or the program may have left it read-only, or with no bits at all.
static bool RemoveEntries(int fd) {
    fchmod(fd, 0700);
    DIR* folder = fdopendir(fd);
    if (!folder) {
        close(fd);
        return false;
    }
    bool removed = true;
    while (struct dirent* entry = readdir(folder)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
        struct stat info;
        if (fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            removed = false;
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            // A link goes as itself, never what it points to.
            removed &= unlinkat(fd, name, 0) == 0;
            continue;
        }
        int inner = OpenFolderIn(fd, name);
        if (inner >= 0) removed &= RemoveEntries(inner);
        removed &= unlinkat(fd, name, AT_REMOVEDIR) == 0;
    }
    closedir(folder);
    return removed;
}

bool RemoveFolderTree(const char* folder) {
    char posix[4096];
    if (!ToPosixPath(folder, posix, sizeof posix)) return false;
    int fd = OpenFolderIn(AT_FDCWD, posix);
    if (fd < 0) return errno == ENOENT;  // gone already
    bool removed = RemoveEntries(fd);
    return rmdir(posix) == 0 && removed;
}

DWORD RunAndWait(const char* program, const char* parameters, DWORD* exitCode) {
    char posix[4096];
    if (!ToPosixPath(program, posix, sizeof posix)) return ENOENT;
    // The parameters split as the program would split them on Windows, by
    // the rule the switches are read by.
    std::string line = parameters;
    std::vector<char*> argv;
    argv.push_back(posix);
    for (char* p = SkipBlanks(&line[0]); *p;) {
        char* word;
        p = TakeWord(p, &word);
        argv.push_back(word);
    }
    argv.push_back(nullptr);
    pid_t child;
    int error = posix_spawn(&child, posix, nullptr, nullptr, argv.data(), environ);
    if (error) return (DWORD)error;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return (DWORD)errno;
    }
    // A program ended by a signal gives 128 and the signal, as shells report it.
    *exitCode = WIFEXITED(status) ? (DWORD)WEXITSTATUS(status) : 128u + (DWORD)WTERMSIG(status);
    return 0;
}
