// Conversions between UTF-8 and UTF-16 (see unicode_text.h).
#include "platform/unicode_text.h"

uint32_t NextCodePoint(const unsigned char** text) {
    const unsigned char* p = *text;
    uint32_t b = *p++;
    unsigned extra = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 ? (b <= 0xEF ? 2 : 0) : b >= 0xC2 ? 1 : 0;
    if (b < 0x80 || extra == 0) {
        *text = p;
        return b < 0x80 ? b : 0xFFFD;
    }
    uint32_t u = b & (0x3F >> extra);
    for (unsigned i = 0; i < extra; i++) {
        if ((p[i] & 0xC0) != 0x80) {
            *text = *text + 1;
            return 0xFFFD;
        }
        u = u << 6 | (p[i] & 0x3F);
    }
    static const uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    if (u < kSmallest[extra] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) {
        *text = *text + 1;
        return 0xFFFD;
    }
    *text = p + extra;
    return u;
}

void CopyWholeChars(char* out, const char* text, unsigned size) {
    unsigned n = 0;
    for (;;) {
        const char* next = NextChar(text + n);
        unsigned end = (unsigned)(next - text);
        if (end == n || end >= size) break;
        n = end;
    }
    for (unsigned i = 0; i < n; i++) out[i] = text[i];
    out[n] = 0;
}

bool Utf8ToWide(const char* text, WCHAR* out, unsigned size) {
    const unsigned char* p = (const unsigned char*)text;
    unsigned n = 0;
    while (*p) {
        uint32_t u = NextCodePoint(&p);
        unsigned units = u >= 0x10000 ? 2 : 1;
        if (n + units >= size) {
            if (size) out[0] = 0;
            return false;
        }
        if (units == 2) {
            out[n++] = (WCHAR)(0xD800 + ((u - 0x10000) >> 10));
            out[n++] = (WCHAR)(0xDC00 + ((u - 0x10000) & 0x3FF));
        } else {
            out[n++] = (WCHAR)u;
        }
    }
    out[n] = 0;
    return true;
}

bool WideToUtf8(const WCHAR* text, char* out, unsigned size) {
    unsigned n = 0;
    for (const WCHAR* p = text; *p;) {
        uint32_t u = *p++;
        if (u >= 0xD800 && u <= 0xDBFF && *p >= 0xDC00 && *p <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (*p++ - 0xDC00);
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        unsigned k = u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
        if (n + k >= size) {
            out[n] = 0;
            return false;
        }
        if (k == 1) {
            out[n++] = (char)u;
            continue;
        }
        static const unsigned char kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
        out[n++] = (char)(kLead[k] | (u >> (6 * (k - 1))));
        for (unsigned i = k - 1; i > 0; i--) out[n++] = (char)(0x80 | ((u >> (6 * (i - 1))) & 0x3F));
    }
    out[n] = 0;
    return true;
}

// The most UTF-16 units an ANSI text converts to here: more than the
// longest path or configuration text the program reads in the code page.
enum : unsigned { ANSI_TEXT_UNITS = 3136 };

bool AnsiToUtf8Text(const char* text, int length, char* out, unsigned size) {
    // In zero-initialised data: frames stay small (see SFX_STUB_COMPILE_OPTIONS).
    static WCHAR wide[ANSI_TEXT_UNITS];
    int units = length == 0 ? 0 : MultiByteToWideChar(CP_ACP, 0, text, length, wide, ANSI_TEXT_UNITS - 1);
    if (units <= 0 && length != 0) {
        out[0] = 0;
        return false;
    }
    if (length < 0) units--;  // the NUL came along
    wide[units] = 0;
    return WideToUtf8(wide, out, size);
}

unsigned WideLength(const char* text) {
    unsigned n = 0;
    for (const unsigned char* p = (const unsigned char*)text; *p;) n += NextCodePoint(&p) >= 0x10000 ? 2 : 1;
    return n;
}
