// The file system as the builder meets it: reading its inputs, writing its
// outputs, the syntax of paths, and what the walk of files and folders asks
// (what a path is, the names in a folder, a file's bytes). Paths are UTF-8.
// Each build links one implementation: files_posix.cpp, or files_win32.cpp,
// which opens every path through the system's wide calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builder/bytes.h"

// ---------------------------------------------------------------- inputs and outputs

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

// ---------------------------------------------------------------- paths

// Every character that ends a folder's part of a path: "/", or "/\:" on
// Windows, where "C:x" is x in C:'s current folder.
extern const char PATH_ENDS[];

// `name` in `folder`, with the separator ('/', or '\' on Windows) between
// them unless the folder's part already ends there.
std::string JoinPath(const std::string& folder, const std::string& name);

// The folder that `path` lies in: "." for a bare name, the root for a
// name in it ("/x", "C:\x"), a drive's current folder for "C:x".
std::string FolderOf(const std::string& path);

// ---------------------------------------------------------------- the walk

// What a path is, as the walk sees it.
struct Node {
    enum Kind { FILE, FOLDER, LINK, FIFO, SOCKET, DEVICE, OTHER } kind = OTHER;
    uint64_t size = 0;
    int64_t mtime = 0;          // seconds since 1970
    bool executable = false;    // any execute bit set (Windows keeps none)
    FileId id;
};

// What `path` is; with `followLinks` a link is taken for its target.
// Throws BuildError ("PATH: reason") when the system cannot tell.
Node Examine(const std::string& path, bool followLinks);

// Why a Node::LINK is refused.
extern const char LINK_REFUSAL[];

// The names in a folder, but "." and "..", in the order the system lists
// them. A name that UTF-8 cannot spell is left out and added to `refused`
// ("PATH: reason"); a folder that cannot be read throws BuildError.
std::vector<std::string> ListFolder(const std::string& path, std::vector<std::string>& refused);

// Reads a whole file, nothing more than 4 GiB - 1. The buffer starts one
// byte larger than the size the walk saw (`expected`), so that the end
// shows without a second buffer, and keeps no spare room afterwards.
// Throws BuildError ("PATH: reason").
Bytes ReadWhole(const std::string& path, uint64_t expected);
