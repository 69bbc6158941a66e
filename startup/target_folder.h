// The Unzip-to folder as the command line and the configuration give it.
#pragma once

#include "core/sfx_context.h"

// A relative folder given to /auto is the caller's, as a relative /log
// file is: made absolute from the current folder before the program
// changes to its own.
void TakeCallersFolder();

// Fills in the environment variables the configured folder names
// ("%ProgramFiles%\App"): "%NAME%" is NAME's value, "%%" is one "%", a
// "%" with no "%" after it is itself. A variable that is not set (or is
// empty) ends the run with a message that names it.
void ExpandFolderVariables();
