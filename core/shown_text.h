// Names as the program shows them: in messages, on the console, in /list,
// in the log and on the Meter.
//
// A name comes from the archive, so whoever made the archive chose every
// character of it. Characters that would drive a terminal, break a line,
// reorder the text around them (the bidirectional controls, such as U+202E,
// which shows "gpj.exe" as "exe.jpg") or hide themselves are spelled out:
// \xNN for the C0 controls and DEL, \uNNNN (\UNNNNNNNN beyond the BMP) for
// the others. The file itself is still written under the name as it is.
#pragma once

#include "core/sfx_context.h"

// Whether the code point is shown spelled out.
bool IsHiddenCharacter(uint32_t code);

// Copies the UTF-8 text [text, end) into `out` (`size` bytes with its NUL)
// with every hidden character spelled out; cut with "..." where it would
// not fit. Returns the length written.
unsigned SpellOutText(const char* text, const char* end, char* out, unsigned size);

// The same for text that is no UTF-8: every byte outside printable ASCII is
// spelled as \xNN.
unsigned SpellOutBytes(const char* text, const char* end, char* out, unsigned size);
