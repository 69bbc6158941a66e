// Path functions over the program's UTF-8 text. Every scan steps character
// by character; no byte of a multi-byte character can be taken for a
// separator, since they are all above 0x7F.
#pragma once

#include "core/sfx_context.h"

inline bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// First character of `s` equal to `c`, or the terminating NUL.
char* FindChar(char* s, char c);

// The last separator of `s`, or null.
char* LastSeparator(char* s);
const char* LastSeparator(const char* s);

// The text after the last separator (all of `s` when it has none).
const char* FileNamePart(const char* s);

// The last character of `s` (its first byte), or null for the empty text.
char* LastChar(char* s);
const char* LastChar(const char* s);

// Removes a trailing separator that is not part of the root (C:\ and a lone
// backslash stay); true when one was removed.
bool StripTrailingSeparator(char* s);

// Appends a backslash unless `s` already ends with a separator.
void AppendSeparator(char* s);
