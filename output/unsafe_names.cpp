// Unsafe entry names (see unsafe_names.h).
#include "output/unsafe_names.h"

#include "core/path_text.h"
#include "platform/unicode_text.h"

// Names Windows gives to devices, in any folder and with any extension.
static const char* const kDeviceNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
static const char* const kNumberedDevices[] = {"COM", "LPT"};

static char Upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }

// Whether [start, start + length) spells `word`, in any case.
static bool Spells(const char* start, int length, const char* word) {
    int n = 0;
    for (; n < length && word[n]; n++) {
        if (Upper(start[n]) != word[n]) return false;
    }
    return n == length && !word[n];
}

// Whether the `length` bytes at `p` are a port's number: a digit, or
// superscript one, two or three (U+00B9, U+00B2, U+00B3, two bytes each in
// UTF-8), which Windows also takes for one.
static bool IsDeviceNumber(const char* p, int length) {
    if (length == 1) return *p >= '0' && *p <= '9';
    return length == 2 && p[0] == '\xC2' && (p[1] == '\xB9' || p[1] == '\xB2' || p[1] == '\xB3');
}

// The base name is the component up to its first "." without trailing
// blanks, so "con.txt", "CON.", "con ", "Con .txt" and "nul.tar.gz" all
// name a device.
bool IsDeviceName(const char* start, const char* end) {
    const char* base = start;
    while (base < end && *base != '.') base++;
    while (base > start && base[-1] == ' ') base--;
    int length = (int)(base - start);
    for (const char* device : kDeviceNames) {
        if (Spells(start, length, device)) return true;
    }
    if (length < 4 || !IsDeviceNumber(start + 3, length - 3)) return false;
    for (const char* device : kNumberedDevices) {
        if (Spells(start, 3, device)) return true;
    }
    return false;
}

// Whether the component [start, end) is ".." or another run of dots and
// blanks that Windows would shorten to a parent or an empty name ("." alone
// is harmless and allowed).
static bool IsDotComponent(const char* start, const char* end) {
    if (end - start == 1 && *start == '.') return false;
    bool dots = false;
    for (const char* p = start; p < end; p++) {
        if (*p == '.') dots = true;
        else if (*p != ' ') return false;
    }
    return dots || end > start;  // dots, or blanks only
}

// Characters Windows does not allow in a file name: the control characters
// and these. A search would take "*" and "?" for wildcards, and ":" names a
// drive or an alternate data stream.
static const char kForbiddenInNames[] = "<>:\"|?*";

static bool IsForbiddenInName(char c) {
    if ((unsigned char)c < 32) return true;
    for (const char* f = kForbiddenInNames; *f; f++) {
        if (*f == c) return true;
    }
    return false;
}

bool NameIsUnsafe(const char* name) {
    const char* p = name;
    if (IsSeparator(*p)) p++;  // one leading separator is dropped
    if (!*p || IsSeparator(*p)) return true;
    for (const char* c = p; *c; c = NextChar(c)) {
        if (IsForbiddenInName(*c)) return true;
    }
    while (*p) {
        const char* end = p;
        while (*end && !IsSeparator(*end)) end = NextChar(end);
        if (end > p && (IsDotComponent(p, end) || IsDeviceName(p, end))) return true;
        if (!*end) break;
        p = end + 1;
    }
    return false;
}
