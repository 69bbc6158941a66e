// Path functions over UTF-8 text.
#include "core/path_text.h"

#include "platform/unicode_text.h"

char* FindChar(char* s, char c) {
    while (*s && *s != c) s = NextChar(s);
    return s;
}

const char* LastSeparator(const char* s) {
    const char* last = nullptr;
    for (; *s; s = NextChar(s)) {
        if (IsSeparator(*s)) last = s;
    }
    return last;
}

char* LastSeparator(char* s) { return (char*)LastSeparator((const char*)s); }

const char* FileNamePart(const char* s) {
    const char* separator = LastSeparator(s);
    return separator ? separator + 1 : s;
}

const char* LastChar(const char* s) {
    const char* last = nullptr;
    for (; *s; s = NextChar(s)) last = s;
    return last;
}

char* LastChar(char* s) { return (char*)LastChar((const char*)s); }

bool StripTrailingSeparator(char* s) {
    int rootLength = 0;
    if ((IsSeparator(s[0]) && IsSeparator(s[1])) || (IsAsciiLetter(s[0]) && s[1] == ':'))
        rootLength = 2;
    char* last = LastChar(s);
    if (last && IsSeparator(*last) && last - s > rootLength) {
        *last = 0;
        return true;
    }
    return false;
}

void AppendSeparator(char* s) {
    char* last = LastChar(s);
    if (!last || !IsSeparator(*last)) lstrcatA(s, "\\");
}
