// Output paths and folders: entry names become paths under the Unzip-to
// folder, folders are created along the way, and an existing file is only
// replaced when the user agrees.
#pragma once

#include "core/name_block.h"
#include "core/name_messages.h"

// Stops the run (with a message naming the entry as stored) when the entry
// name could write outside the Unzip-to folder or to a device, as it is or
// as the system's ANSI calls would take it (Windows 95 and 98; see
// unsafe_names.h). Uses names.outputName as its work room.
void RefuseUnsafeName();




// names.outputName becomes the entry's output path; a path of more than 32,767
// UTF-16 units ends the run (message 28).
bool ComposeOutputPath();

// Creates every missing folder on the output path (composed for a file;
// for a folder entry composed here from its name).
bool CreateFolders();

// Forgets which folders are known to exist (each run looks afresh).
void ForgetKnownFolders();

// Asks whether the existing file at names.outputName may be replaced (unless
// every file may). True: write the entry. False: the user answered No.
// Cancel ends the run as the user's choice.
bool ConfirmOverwrite();

// The default Unzip-to folder: TMP, TEMP, or the Windows folder's TEMP.
bool DefaultTargetFolder(char* out);

// The Unzip-to folder as a run starts with it: the configured one, the
// default one when none is configured (empty when no default is usable),
// or the current folder for ".".
void SettleTargetFolder();

bool DriveIsValid(const char* path);
bool PathExists(const char* path, bool* isFolder);
bool CreateFolder(const char* path);
void GetCurrentFolder(char* buffer, DWORD size);
