// Loading system libraries so that none is ever taken from the folder the
// self-extractor runs from (a downloads folder may hold planted DLLs).
#pragma once

#include "platform/win32_api.h"

// Limits every later library search of the process to the system folder,
// where the system offers that (SetDefaultDllDirectories).
void RestrictLibrarySearch();

// Loads `name` from the system folder by its full path; null on failure.
HMODULE LoadSystemLibrary(const char* name);

// A function of kernel32 asked for by name, for those the oldest systems
// lack; null where it is missing.
FARPROC KernelFunction(const char* name);

// The shell's library, for LoadSystemLibrary: its name once in the stub.
extern const char kShellLibrary[];

// Initialises the common controls: loaded at run time, by name, so that the
// manifest's side-by-side version 6 is the one that comes.
void InitialiseCommonControls();
