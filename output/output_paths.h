// Output paths and folders: entry names become paths under the Unzip-to
// folder, folders are created along the way, and an existing file is only
// replaced when the user agrees.
#pragma once

#include "startup/sfx_context.h"

// Stops the run (with a message naming the entry as stored) when the entry
// name could write outside the Unzip-to folder or to a device.
void RefuseUnsafeName();

// Stops the run with the same message for a name that claims to be UTF-8 and
// is not (`length` bytes, shown with its bytes above 0x7F spelled out).
[[noreturn]] void RefuseUndecodableName(const BYTE* name, unsigned length);

// entryName becomes the full output path; a path of 260 characters or more
// ends the run (message 28).
bool ComposeOutputPath();

// Creates every missing folder on the path of entryName (a composed file
// path, or a folder entry's name as stored).
bool CreateFolders();

// Forgets which folders are known to exist (each run looks afresh).
void ForgetKnownFolders();

// True: write the entry. False: the user answered No. Cancel ends the run
// with code 1.
bool ConfirmOverwrite();

// The default Unzip-to folder: TMP, TEMP, or the Windows folder's TEMP.
bool DefaultTargetFolder(char* out);

bool DriveIsValid(const char* path);
bool PathExists(const char* path, bool* isFolder);
bool CreateFolder(const char* path);
void GetCurrentFolder(char* buffer, DWORD size);
