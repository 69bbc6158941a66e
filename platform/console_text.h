// Text of the ANSI code page as the console shows it.
#pragma once

#include <stddef.h>

// The program's UTF-8 text as the terminal gets it: every control character
// but the line feed spelled as \xNN (\uNNNN for the C1 controls), so that
// a name from an archive can neither move the cursor nor send escape
// sequences to the terminal.
void ToConsoleText(const char* text, char* out, size_t size);

// The columns UTF-8 text takes on a terminal (two for a wide East Asian
// character or emoji, one for any other).
size_t ConsoleColumns(const char* text);

// Cuts UTF-8 text to at most `columns` columns, at a character's start.
void CutConsoleText(char* text, size_t columns);

// Shortens UTF-8 text to at most `columns` columns by putting "..." in
// place of its middle (its beginning and end are what tell names apart).
void ShortenConsoleText(char* text, size_t columns);

// The width of the terminal on `fd`, else COLUMNS, else 80.
unsigned TerminalWidth(int fd);

// The console's open line: the progress bar is redrawn in place and ends
// without a line feed. Whatever is written next calls EndConsoleLine first,
// so it starts on a line of its own and the bar stays readable above it.
void SetConsoleLineOpen(bool open);
void EndConsoleLine();
