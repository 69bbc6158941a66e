// Process entry of the native self-extractor: rebuild the raw command line
// the way Windows hands it over, split it, and run the main sequence.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/command_words.h"
#include "platform/command_split.h"
#include "startup/startup.h"

// Test seam: with SFX_TEST_LIST_OPEN_FILES set, every file still open when
// the program is done is named on standard error ("open: PATH"), so that a
// test sees a handle that a run left behind (an abort with files closing).
static void ListOpenFiles() {
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return;
    while (const dirent* entry = readdir(folder)) {
        int fd = atoi(entry->d_name);
        if (fd <= 2 || fd == dirfd(folder)) continue;
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[4096];
        ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0 || target[0] != '/') continue;  // pipes, sockets
        target[length] = 0;
        fprintf(stderr, "open: %s\n", target);
    }
    closedir(folder);
}

int main(int argc, char** argv) {
    std::string commandLine = CommandLineOf(argc, argv);
    char* arguments = SplitCommandLine(&commandLine[0]);
    int status = SfxMain(nullptr, arguments);
    if (getenv("SFX_TEST_LIST_OPEN_FILES")) ListOpenFiles();
    return status;
}
