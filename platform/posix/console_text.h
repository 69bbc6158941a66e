// Text of the ANSI code page as the console shows it.
#pragma once

#include <stddef.h>

// Converts ANSI text to UTF-8 for the terminal, spelling every control
// character but the line feed as \xNN, so that a name from an archive can
// neither move the cursor nor send escape sequences to the terminal.
void ToConsoleText(const char* ansi, char* out, size_t size);

// Cuts UTF-8 text after at most `characters` characters.
void CutConsoleText(char* text, size_t characters);
