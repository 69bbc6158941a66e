// Helpers shared by the files of the POSIX stand-in for the platform.
//
// The core keeps every path in Windows form and in UTF-8: "Z:\dir\file" or a
// relative "dir\file". This layer maps such paths to POSIX paths (drive Z:
// is the root) when it calls the system, and maps POSIX paths back when it
// reports one. Text of the ANSI code page (Windows-1252 here) is met only in
// the names of old archives, which the core converts itself.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Windows-form path to a POSIX path; false when the path names a drive
// other than Z: or does not fit in `size` bytes.
bool ToPosixPath(const char* windowsPath, char* out, size_t size);

// POSIX path to the Windows form (absolute paths gain "Z:").
void ToWindowsPath(const char* posixPath, char* out, size_t size);

// The module path reported by GetModuleFileNameA; tests may set it.
void SetModulePathForTesting(const char* posixPath);

// Opens a file for appending (created when missing), unbuffered: every
// write reaches the file at once.
int AppendToFile(const char* windowsPath);
// The mode the front end's entry-mode function gives for the file or folder
// being created (see entry_modes.h), masked by the umask and without
// setuid, setgid and sticky; -1 when none is recorded.
int RecordedMode(const char* windowsPath, bool folder);
// Keeps a folder just made for ApplyFolderModes, when it has a mode.
void NoteFolderMade(const char* windowsPath, const char* posixPath);

// Gives the new file `fd` the permissions of the file at `windowsPath` it
// is to replace, when the current entry records no mode of its own.
void TakeModeOfReplacedFile(int fd, const char* windowsPath);

// Writes out what the file's buffer gathered (SetFileTime calls it first).
void FlushFileForTimes(int fd);

// Test seams. A sandbox makes every file or folder creation (or removal)
// outside the given POSIX folder abort the process, so a fuzzer notices an
// escape. Quiet
// message boxes print nothing and take their default button.
void SetSandboxForTesting(const char* posixFolder);
void CheckCreationInSandbox(const char* posixPath);
void SetQuietMessageBoxesForTesting(bool quiet);

// A write budget makes _lwrite fail (as on a full disk) once the given
// number of bytes has been written since it was set; 0 lifts it.
void SetWriteBudgetForTesting(uint64_t bytes);
