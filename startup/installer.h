// Installer mode: the program run after a complete run, and the private
// temporary folder it may run from.
#pragma once

#include "core/sfx_context.h"

// Makes a new private folder under the user's temporary folder the Unzip-to
// folder; ends the program (message 32) when none can be made.
void UseTemporaryFolder();

// Removes the private folder and everything in it, when there is one; what
// cannot be removed (a file a program still holds open) is left and said in
// a message (a line in the log), and a complete run's status becomes 1.
void RemoveTemporaryFolder();

// Starts the configured program from the Unzip-to folder, with that folder
// as the current folder, waits for it and returns its exit code. A program
// name that would leave the folder, or a program that is not there, ends
// the program with a message.
int RunInstalledProgram();
