// Runs a fuzz target once over every file named on the command line or
// found in a folder named there (folders are walked to the bottom), so the
// kept inputs replay as an ordinary test in builds without libFuzzer.
//
//   replay [--prefix HEX] [--expect N] PATH...
//
// "--prefix HEX" puts one byte in front of every input (the extraction
// target's mode byte), so plain archives can serve. A path that does not
// exist fails the run, and so does replaying fewer than N inputs: a missing
// or emptied folder of test data must never pass as an empty run.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int prefix = -1;

void RunFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (prefix >= 0) data.insert(data.begin(), (uint8_t)prefix);
    LLVMFuzzerTestOneInput(data.data(), data.size());
}

// Replays `path` (a file, or every file below a folder, skipping names that
// start with a dot); returns the number of inputs, or -1 when it is missing.
int Replay(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return -1;
    if (!S_ISDIR(info.st_mode)) {
        RunFile(path);
        return 1;
    }
    std::vector<std::string> names;
    if (DIR* folder = opendir(path.c_str())) {
        while (dirent* entry = readdir(folder)) {
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        }
        closedir(folder);
    }
    std::sort(names.begin(), names.end());  // the same order on every run
    int runs = 0;
    for (const std::string& name : names) {
        std::string child = path + "/" + name;
        if (stat(child.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)))
            runs += Replay(child);
    }
    return runs;
}

int Usage(const char* why) {
    fprintf(stderr, "replay: %s\nusage: replay [--prefix HEX] [--expect N] PATH...\n", why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    long expected = 1;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--prefix" || arg == "--expect") {
            if (i + 1 == argc) return Usage((arg + " needs a value").c_str());
            char* end = nullptr;
            long value = strtol(argv[++i], &end, arg == "--prefix" ? 16 : 10);
            if (*argv[i] == 0 || *end != 0 || value < 0 || (arg == "--prefix" && value > 0xFF))
                return Usage(("bad value for " + arg + ": " + argv[i]).c_str());
            if (arg == "--prefix") prefix = (int)value;
            else expected = value;
            continue;
        }
        paths.push_back(arg);
    }
    if (paths.empty()) return Usage("no inputs named");
    int runs = 0;
    for (const std::string& path : paths) {
        int n = Replay(path);
        if (n < 0) {
            fprintf(stderr, "replay: %s does not exist\n", path.c_str());
            return 1;
        }
        runs += n;
    }
    printf("replayed %d inputs\n", runs);
    if (runs < expected) {
        fprintf(stderr, "replay: expected at least %ld inputs, found %d\n", expected, runs);
        return 1;
    }
    return 0;
}
