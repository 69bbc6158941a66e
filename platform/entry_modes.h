// Unix permissions of what a run creates.
//
// The archive may record each entry's permission bits; the front end
// installs a function that gives those of the entry being unzipped
// (archive/central_modes.h).
// The POSIX layer asks it for every file it creates and every folder it
// makes, and applies them as a Unix tool does: masked by the umask, and
// never with setuid, setgid or sticky. Without a recorded mode a file gets
// 0666 and a folder 0777, less the umask.
#pragma once

// The permission bits recorded for the file or folder at `windowsPath`
// that the entry being unzipped creates, or -1 when none are.
typedef int (*EntryModeFunction)(const char* windowsPath, bool folder);

// Installs the function (null: every file and folder gets the default).
void SetEntryModeFunction(EntryModeFunction function);

// A folder keeps the owner's access while the run writes into it; its
// recorded mode is applied by this call, at the end of the run, to every
// folder the run made, the innermost first.
void ApplyFolderModes();
