// UTF-8, the program's own text, and UTF-16, the system's.
//
// Every text the program holds (names, paths, messages, the configured
// texts) is UTF-8; it becomes UTF-16 only where it meets the system. Both
// directions are converted here rather than by the system, which on older
// versions of Windows knows no UTF-8.
#pragma once

#include "platform/win32_api.h"

// UTF-8 to UTF-16 with its NUL, in `size` units at most; false (and an empty
// text) when it does not fit. Malformed UTF-8 becomes U+FFFD.
bool Utf8ToWide(const char* text, WCHAR* out, unsigned size);

// UTF-16 to UTF-8 with its NUL, in `size` bytes at most; false (and the
// text cut at a whole character) when it does not fit.
bool WideToUtf8(const WCHAR* text, char* out, unsigned size);

// Text of the ANSI code page (`length` bytes, or up to its NUL when -1) to
// UTF-8; false when it does not fit.
bool AnsiToUtf8Text(const char* text, int length, char* out, unsigned size);

// Copies as much of the UTF-8 text as fits `size` bytes with its NUL,
// never part of a character.
void CopyWholeChars(char* out, const char* text, unsigned size);

// The next code point of UTF-8 text, and `text` moved past it; malformed
// bytes give U+FFFD one at a time.
uint32_t NextCodePoint(const unsigned char** text);

// The UTF-16 units the UTF-8 text takes (without the NUL).
unsigned WideLength(const char* text);

// The next character of UTF-8 text: past a lead byte's continuation bytes.
inline const char* NextChar(const char* p) {
    if (!*p) return p;
    p++;
    while ((*p & 0xC0) == 0x80) p++;
    return p;
}
inline char* NextChar(char* p) { return (char*)NextChar((const char*)p); }
