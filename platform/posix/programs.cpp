// The installer's program and its temporary folder, for the native build
// (see platform/programs.h): a folder of mode 0700 from mkdtemp, removal
// without following links, and the program started by its path alone
// (posix_spawn, no shell and no search of PATH).
#include "platform/programs.h"

#include <errno.h>
#include <ftw.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "platform/posix/posix_layer.h"
#include "startup/command_line.h"

extern char** environ;

bool MakeTemporaryFolder(char* folder) {
    const char* temp = getenv("TMPDIR");
    char pattern[4096];
    snprintf(pattern, sizeof pattern, "%s/arcova-XXXXXX", temp && *temp ? temp : "/tmp");
    if (!mkdtemp(pattern)) return false;
    ToWindowsPath(pattern, folder, PATH_BUFFER_SIZE);
    return true;
}

static bool everythingRemoved;

static int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
    if (remove(path) != 0) everythingRemoved = false;
    return 0;
}

bool RemoveFolderTree(const char* folder) {
    char posix[4096];
    if (!ToPosixPath(folder, posix, sizeof posix)) return false;
    everythingRemoved = true;
    if (nftw(posix, RemoveOne, 16, FTW_DEPTH | FTW_PHYS) != 0) return false;
    return everythingRemoved;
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
