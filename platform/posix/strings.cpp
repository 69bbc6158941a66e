// String calls of the ANSI code page for the native build (Windows-1252,
// a single-byte code page, so the next character is always the next byte).
#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#include "platform/win32_api.h"

static int UpperAnsi(int c) {
    c &= 0xFF;
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    if (c == 0x9A || c == 0x9C || c == 0x9E) return c - 16;  // s, oe, z with marks
    if (c == 0xFF) return 0x9F;
    return c;
}

extern "C" char* lstrcpyA(char* to, const char* from) { return strcpy(to, from); }

extern "C" char* lstrcpynA(char* to, const char* from, int size) {
    if (size <= 0) return to;
    int n = 0;
    for (; n < size - 1 && from[n]; n++) to[n] = from[n];
    to[n] = 0;
    return to;
}

extern "C" char* lstrcatA(char* to, const char* from) { return strcat(to, from); }
extern "C" int lstrlenA(const char* text) { return text ? (int)strlen(text) : 0; }

extern "C" int lstrcmpiA(const char* a, const char* b) {
    for (;; a++, b++) {
        int ca = UpperAnsi(*a), cb = UpperAnsi(*b);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (!ca) return 0;
    }
}

// The formatting of wsprintfA: %s %c %d %i %u %x %X with flags '-' and '0',
// a width, and the size prefixes 'l' and 'h' (every number is 32 bits); the
// output is limited to 1024 characters.
enum { FORMAT_LIMIT = 1024 };

static void Put(char* out, int& n, char c) {
    if (n < FORMAT_LIMIT) out[n] = c;
    n++;
}

extern "C" int wsprintfA(char* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = 0;
    for (const char* f = format; *f; f++) {
        if (*f != '%') {
            Put(out, n, *f);
            continue;
        }
        f++;
        bool left = false, zero = false;
        for (; *f == '-' || *f == '0'; f++) (*f == '-' ? left : zero) = true;
        int width = 0;
        for (; *f >= '0' && *f <= '9'; f++) width = width * 10 + (*f - '0');
        while (*f == 'l' || *f == 'h') f++;
        char digits[16];
        const char* text = digits;
        int length = 0;
        bool negative = false;
        switch (*f) {
            case 's':
                text = va_arg(args, const char*);
                if (!text) text = "(null)";
                length = (int)strlen(text);
                break;
            case 'c':
                digits[0] = (char)va_arg(args, int);
                length = 1;
                break;
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X': {
                uint32_t value = (uint32_t)va_arg(args, int);
                if ((*f == 'd' || *f == 'i') && (int32_t)value < 0) {
                    negative = true;
                    value = 0u - value;
                }
                unsigned base = (*f == 'x' || *f == 'X') ? 16 : 10;
                const char* set = *f == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
                char reversed[16];
                int k = 0;
                do {
                    reversed[k++] = set[value % base];
                    value /= base;
                } while (value);
                if (negative) reversed[k++] = '-';
                for (int i = 0; i < k; i++) digits[i] = reversed[k - 1 - i];
                length = k;
                break;
            }
            case 0:
                f--;
                continue;
            default:
                Put(out, n, *f);
                continue;
        }
        int pad = width > length ? width - length : 0;
        if (!left && zero && negative) {
            Put(out, n, '-');
            text++;
            length--;
        }
        if (!left)
            for (int i = 0; i < pad; i++) Put(out, n, zero ? '0' : ' ');
        for (int i = 0; i < length; i++) Put(out, n, text[i]);
        if (left)
            for (int i = 0; i < pad; i++) Put(out, n, ' ');
    }
    va_end(args);
    if (n > FORMAT_LIMIT) n = FORMAT_LIMIT;
    out[n] = 0;
    return n;
}
