// The builder's command line: what it asks for, read from argv.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Options {
    std::string stubPath;
    std::string outputPath;
    std::vector<std::string> inputs;
    std::string archivePath;  // set when the only input is a ZIP archive
    std::string folder, message, title, info;
    std::string run;          // "PROGRAM [ARGUMENTS]" to run after unzipping
    std::string licensePath;  // a licence text the user must accept first
    uint32_t flags = 0;       // the stub record's flags the options ask for
    bool noCrc = false;
    std::string spanText;     // --span as given
    uint64_t spanBytes = 0;   // 0: one self-extractor, no spanned set
    bool exeVolumes = false;
    bool fast = false;        // libdeflate level 1 instead of 12
    bool lzma = false;        // also try LZMA on every file
    bool best = false;        // also try Zopfli and LZMA on every file
    bool followLinks = false;
    std::string passwordFile; // encrypt every file with the password it holds
    bool zipCrypto = false;   // ...the traditional way instead of with AES-256
    bool list = false;        // print what a self-extractor holds
    bool verify = false;      // check a self-extractor as its stub would
    bool help = false, version = false;
    std::string iconPath;                  // the publisher's icon (.ico) in place of the stub's
    std::vector<std::string> versionInfo;  // KEY=VALUE of the VERSIONINFO resource
    bool admin = false;                    // the manifest asks for administrator rights
};

// Reads the command line. A usage error prints one line and a pointer to
// --help, and exits with status 2; --help and --version print and exit 0.
Options ParseOptions(int argc, char** argv);

// Prints "mksfx: WHY" and the pointer to --help, and exits with status 2.
[[noreturn]] void UsageError(const std::string& why);
