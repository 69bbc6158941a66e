// Builds a ZIP archive straight from files and folders, in the form the
// self-extractor walks, with the same bytes for the same inputs.
#pragma once

#include <string>
#include <vector>

#include "builder/bytes.h"
#include "builder/files.h"

struct TreeOptions {
    // Each a folder (its contents, names relative to it) or a file (its name).
    std::vector<std::string> paths;
    bool followLinks = false;   // take a link's target instead of refusing it
    int level = 12;             // libdeflate's compression level
    bool zopfli = false;        // also try Zopfli, keep the smaller stream
    bool lzma = false;          // also try LZMA, keep the smaller stream
    std::string password;       // not empty: encrypt every file with it,
    bool zipCrypto = false;     // the traditional way instead of with AES-256
    // The output: `outputPath` as given; a file that is `skip` (the output
    // of an earlier build) is left out; walking `outputFolder`, the folder
    // it goes into, earns a note that it is left out.
    std::string outputPath;
    bool skipKnown = false;
    FileId skip;
    bool knowOutputFolder = false;
    FileId outputFolder;
    // The width of the terminal that standard error is, for the progress
    // line (builder/progress_line.h); 0: none, no line.
    unsigned progressColumns = 0;
};

// Entries sorted by the bytes of their names, each folder before its
// contents; DOS times from the modification times (local time, or UTC and
// clamped to SOURCE_DATE_EPOCH when that is set); made by Unix, version
// 2.0, with mode 0755 for a folder and for an executable file (any execute
// bit set; Windows has none, so there every file is 0644), 0644 for any
// other file, and the DOS folder bit 0x10 on folders;
// no extra fields but AES ones. Each file is deflated (or with `lzma`
// compressed with LZMA, version needed 6.3, where that is smaller), or
// stored where neither makes it smaller, on as many threads as there are processors; with a
// password it is then encrypted: with AES-256 as an AE-2 entry (method 99,
// the real method in the AES extra field of both headers, CRC 0, a salt
// from the system's random source that no other entry shares), or with
// `zipCrypto` the traditional way (the check byte the high byte of its CRC,
// as an entry without data descriptor has it). Throws
// BuildErrors with every path that cannot go in ("PATH: reason" each), or
// BuildError for a failure that ends the build at once; adds to `notes`
// ("PATH: text") what the build leaves out.
Bytes BuildTreeArchive(const TreeOptions& options, std::vector<std::string>* notes);
