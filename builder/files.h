// Reading the builder's inputs and writing its outputs. Paths are UTF-8;
// the Windows build opens them through the system's wide calls.
#pragma once

#include <cstdint>
#include <string>

#include "builder/bytes.h"

// The whole file; `what` names it in the error ("stub", "archive").
Bytes ReadFile(const std::string& path, const char* what);

// Writes next to the target and renames over it, so that a failed build
// never leaves a half-written file under the target's name.
void WriteFileAtomically(const std::string& path, const Bytes& data, bool executable);

// Whether `path` names a folder (through a symbolic link too).
bool IsFolder(const std::string& path);

// What tells a file from every other one on the machine: the device and
// inode number, or on Windows the volume's serial number and the file index.
struct FileId {
    uint64_t device = 0;
    uint64_t index = 0;
    bool operator==(const FileId& o) const { return device == o.device && index == o.index; }
};

// The identity of the file that `path` names; false when there is none.
bool FindFileId(const std::string& path, FileId* id);
