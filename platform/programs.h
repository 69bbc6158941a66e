// Running the program of an installer and its private temporary folder.
#pragma once

#include "platform/win32_api.h"

// Creates a new folder under the user's temporary folder, under a name
// nobody can predict, failing rather than taking one that exists; puts its
// path into `folder` (`size` bytes).
bool MakeTemporaryFolder(char* folder, unsigned size);

// Removes `folder` and everything in it, without following links out of
// it; false when something could not be removed (a file still open).
bool RemoveFolderTree(const char* folder);

// Starts `program` (a full path) with `parameters` (one string, quoted as
// Windows command lines are) and waits for it to end. Returns 0 and its
// exit code, or the system's error code when it could not be started
// (ERROR_CANCELLED: the user declined the consent prompt).
DWORD RunAndWait(const char* program, const char* parameters, DWORD* exitCode);
