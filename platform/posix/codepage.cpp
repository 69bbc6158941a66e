// Code pages of the native build: the conversions between the ANSI code
// page (Windows-1252), the OEM code page (437), UTF-8 and UTF-16 that the
// system's own functions make.
#include <stdint.h>
#include <string.h>

#include "platform/win32_api.h"

// Unicode of the 1252 characters 0x80 to 0x9F (0 where 1252 has none).
static const uint16_t kAnsiHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

static int UnicodeToAnsi(uint32_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return (int)u;
    for (int i = 0; i < 32; i++) {
        if (kAnsiHigh[i] == u) return 0x80 + i;
    }
    return -1;
}

// Code page 437, 0x80 to 0xFF, as the best Windows-1252 character: the same
// letter where 1252 has it, a look-alike for box drawing and symbols.
static const uint8_t kOemToAnsi[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 'P',  0x83,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAC, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    '_',  '_',  '_',  0xA6, 0xA6, 0xA6, 0xA6, '+',  '+',  0xA6, 0xA6, '+',  '+',  '+',  '+',  '+',
    '+',  '-',  '-',  '+',  '-',  '+',  0xA6, 0xA6, '+',  '+',  '-',  '-',  0xA6, '-',  '+',  '-',
    '-',  '-',  '-',  '+',  '+',  '+',  '+',  '+',  '+',  '+',  '+',  '_',  '_',  0xA6, 0xA6, 0xAF,
    'a',  0xDF, 'G',  'p',  'S',  's',  0xB5, 't',  'F',  'T',  'O',  'd',  '8',  'f',  'e',  'n',
    '=',  0xB1, '=',  '=',  '(',  ')',  0xF7, '=',  0xB0, 0xB7, 0xB7, 'v',  'n',  0xB2, 0xA6, 0xA0,
};

// ---------------------------------------------------------------------------
// Conversions between code pages and UTF-16, for CP_ACP (1252), CP_OEMCP
// (437) and CP_UTF8, as the system's own functions make them.

// The next code point of UTF-8 text and its length; -1 for a malformed
// sequence (overlong, a surrogate, beyond U+10FFFF or cut short).
static int DecodeUtf8(const uint8_t* p, int available, uint32_t* point) {
    uint8_t b = p[0];
    if (b < 0x80) {
        *point = b;
        return 1;
    }
    int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (length == 0 || b > 0xF4 || length > available) return -1;
    uint32_t u = b & (0x7F >> length);
    for (int i = 1; i < length; i++) {
        if ((p[i] & 0xC0) != 0x80) return -1;
        u = u << 6 | (p[i] & 0x3F);
    }
    static const uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (u < kSmallest[length] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return -1;
    *point = u;
    return length;
}

extern "C" int MultiByteToWideChar(UINT codePage, DWORD flags, const char* from, int fromLength, WCHAR* to,
                                   int toLength) {
    if (fromLength < 0) fromLength = (int)strlen(from) + 1;
    const uint8_t* p = (const uint8_t*)from;
    int n = 0;
    for (int i = 0; i < fromLength;) {
        uint32_t u;
        if (codePage == CP_UTF8) {
            int used = DecodeUtf8(p + i, fromLength - i, &u);
            if (used < 0) {
                if (flags & MB_ERR_INVALID_CHARS) return 0;
                u = 0xFFFD;
                used = 1;
            }
            i += used;
        } else {
            uint8_t c = p[i++];
            if (codePage == CP_OEMCP && c >= 0x80) c = kOemToAnsi[c - 0x80];
            u = c >= 0x80 && c < 0xA0 && kAnsiHigh[c - 0x80] ? kAnsiHigh[c - 0x80] : c;
        }
        int units = u >= 0x10000 ? 2 : 1;
        if (toLength) {
            if (n + units > toLength) return 0;
            if (units == 2) {
                to[n] = (WCHAR)(0xD800 + ((u - 0x10000) >> 10));
                to[n + 1] = (WCHAR)(0xDC00 + ((u - 0x10000) & 0x3FF));
            } else {
                to[n] = (WCHAR)u;
            }
        }
        n += units;
    }
    return n;
}

extern "C" int WideCharToMultiByte(UINT codePage, DWORD, const WCHAR* from, int fromLength, char* to,
                                   int toLength, const char* defaultChar, BOOL* usedDefault) {
    if (fromLength < 0) {
        fromLength = 0;
        while (from[fromLength]) fromLength++;
        fromLength++;
    }
    if (usedDefault) *usedDefault = 0;
    int n = 0;
    for (int i = 0; i < fromLength;) {
        uint32_t u = from[i++];
        if (u >= 0xD800 && u <= 0xDBFF && i < fromLength && from[i] >= 0xDC00 && from[i] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (from[i++] - 0xDC00);
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;  // a lone surrogate
        }
        char bytes[4];
        int k = 0;
        if (codePage == CP_UTF8) {
            if (u < 0x80) {
                bytes[k++] = (char)u;
            } else if (u < 0x800) {
                bytes[k++] = (char)(0xC0 | u >> 6);
                bytes[k++] = (char)(0x80 | (u & 0x3F));
            } else if (u < 0x10000) {
                bytes[k++] = (char)(0xE0 | u >> 12);
                bytes[k++] = (char)(0x80 | ((u >> 6) & 0x3F));
                bytes[k++] = (char)(0x80 | (u & 0x3F));
            } else {
                bytes[k++] = (char)(0xF0 | u >> 18);
                bytes[k++] = (char)(0x80 | ((u >> 12) & 0x3F));
                bytes[k++] = (char)(0x80 | ((u >> 6) & 0x3F));
                bytes[k++] = (char)(0x80 | (u & 0x3F));
            }
        } else {
            // Only exact mappings: nothing is ever mapped to a look-alike.
            int c = UnicodeToAnsi(u);
            if (c < 0) {
                c = defaultChar ? (uint8_t)*defaultChar : '?';
                if (usedDefault) *usedDefault = 1;
            }
            bytes[k++] = (char)c;
        }
        if (toLength) {
            if (n + k > toLength) return 0;
            memcpy(to + n, bytes, (size_t)k);
        }
        n += k;
    }
    return n;
}
