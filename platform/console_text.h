// Text of the ANSI code page as the console shows it.
#pragma once

#include <stddef.h>

// The program's UTF-8 text as the terminal gets it: every control character
// but the line feed spelled as \xNN (\uNNNN for the C1 controls), so that
// a name from an archive can neither move the cursor nor send escape
// sequences to the terminal.
void ToConsoleText(const char* text, char* out, size_t size);

// Cuts UTF-8 text after at most `characters` characters.
void CutConsoleText(char* text, size_t characters);

// The console's open line: the progress bar is redrawn in place and ends
// without a line feed. Whatever is written next calls EndConsoleLine first,
// so it starts on a line of its own and the bar stays readable above it.
void SetConsoleLineOpen(bool open);
void EndConsoleLine();
