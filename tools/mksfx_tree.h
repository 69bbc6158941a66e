// Builds a ZIP archive straight from files and folders, in the form the
// self-extractor walks, with the same bytes for the same inputs.
#pragma once

#include <string>
#include <vector>

#include "tools/mksfx_bytes.h"
#include "tools/mksfx_files.h"

struct TreeOptions {
    // Each a folder (its contents, names relative to it) or a file (its name).
    std::vector<std::string> paths;
    bool followLinks = false;   // take a link's target instead of refusing it
    int level = 12;             // libdeflate's compression level
    bool zopfli = false;        // also try Zopfli, keep the smaller stream
    std::string password;       // not empty: encrypt every file with it
    // A file that is this one (the output of an earlier build) is left out.
    bool skipKnown = false;
    FileId skip;
};

// Entries sorted by the bytes of their names, each folder before its
// contents; DOS times from the modification times (local time, or UTC and
// clamped to SOURCE_DATE_EPOCH when that is set); made by Unix, version
// 2.0, with mode 0755 for a folder and for an executable file (any execute
// bit set; Windows has none, so there every file is 0644), 0644 for any
// other file, and the DOS folder bit 0x10 on folders;
// no extra fields. Each file is deflated, or stored where deflating does
// not make it smaller, on as many threads as there are processors; with a
// password it is then encrypted (the traditional way, the check byte the
// high byte of its CRC, as an entry without data descriptor has it). Throws
// BuildError ("PATH: reason") for anything that cannot go in.
Bytes BuildTreeArchive(const TreeOptions& options);

// Why the self-extractor would refuse a name component (one part of a path
// between separators), or "" when it takes it.
std::string NameProblem(const std::string& name);

