// Paths as the user of a shell writes and reads them.
//
// The core keeps its paths in Windows form ("Z:\tmp\out"); the console
// shows and takes POSIX paths ("/tmp/out", "./out", "~/out"). These calls
// translate between the two at the console's edge, so that no "Z:\" ever
// reaches the user and the core never sees a path in POSIX form it would
// take relative to the wrong folder.
#pragma once

#include <stddef.h>

// Remembers the current folder of the shell that started the program; the
// POSIX layer calls it before the program first changes its folder.
void RememberShellFolder();

// A folder as the user typed it, in the core's Windows form: "~" and
// "~user" expanded, a relative path taken from the shell's current folder,
// "." components dropped. A path that already names a drive ("C:\x") is
// taken as it is. False when the result does not fit in `size` bytes.
bool ShellPathToWindows(const char* typed, char* out, size_t size);

// A Windows-form path as the console shows it ("Z:\tmp\x" is "/tmp/x"); a
// path on another drive is shown as it is.
void WindowsPathToShown(const char* windowsPath, char* out, size_t size);

// Message text with every path of drive Z: in it shown in POSIX form. A
// path starts at "Z:\" (at the start of the text, a line or a quotation, or
// after a blank) and runs to the end of its line or its closing quote; the
// messages' own words hold no backslash, so each one in a path is a
// separator.
void ShowPathsInText(const char* text, char* out, size_t size);
