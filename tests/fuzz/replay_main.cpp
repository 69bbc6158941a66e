// Runs a fuzz target once over every file named on the command line (or in
// a folder named there), so the kept inputs replay as an ordinary test in
// builds without libFuzzer. "--prefix HEX" puts one byte in front of every
// input (the extraction target's mode byte), so plain archives can serve.
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static int prefix = -1;

static int RunFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (prefix >= 0) data.insert(data.begin(), (uint8_t)prefix);
    LLVMFuzzerTestOneInput(data.data(), data.size());
    return 1;
}

int main(int argc, char** argv) {
    int runs = 0;
    for (int i = 1; i < argc; i++) {
        if (std::string(argv[i]) == "--prefix" && i + 1 < argc) {
            prefix = (int)std::stoul(argv[++i], nullptr, 16);
            continue;
        }
        struct stat info;
        if (stat(argv[i], &info) != 0) continue;
        if (!S_ISDIR(info.st_mode)) {
            runs += RunFile(argv[i]);
            continue;
        }
        DIR* folder = opendir(argv[i]);
        while (dirent* entry = folder ? readdir(folder) : nullptr) {
            std::string path = std::string(argv[i]) + "/" + entry->d_name;
            if (entry->d_name[0] != '.' && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
                runs += RunFile(path);
        }
        if (folder) closedir(folder);
    }
    printf("replayed %d inputs\n", runs);
    return 0;
}
