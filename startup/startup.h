// Start-up and shutdown: the program's spine from process entry to exit.
#pragma once

#include "core/sfx_context.h"

// Splits a raw command line after the program name; returns the argument
// string (a pointer into `commandLine`, possibly to its terminator).
// The whole run of the program; returns its exit status (EXIT_COMPLETE,
// EXIT_FAILED or EXIT_CANCELLED).
int SfxMain(HINSTANCE instance, char* arguments);

// Opens the executable and runs every check on it, under the start-up trap.
void InitialiseArchive();

// Frees every block and closes every handle that start-up opened.
void ReleaseAll();
