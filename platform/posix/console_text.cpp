// Text for the console: UTF-8, with control characters made visible.
#include "platform/posix/console_text.h"

#include <stdio.h>

#include "platform/posix/posix_layer.h"

void ToConsoleText(const char* ansi, char* out, size_t size) {
    static char utf8[8192];
    AnsiToUtf8(ansi, utf8, sizeof utf8);
    size_t n = 0;
    for (const unsigned char* p = (const unsigned char*)utf8; *p && n + 1 < size; p++) {
        if ((*p < 32 && *p != '\n') || *p == 127) {
            if (n + 5 >= size) break;
            snprintf(out + n, 5, "\\x%02x", *p);
            n += 4;
        } else {
            out[n++] = (char)*p;
        }
    }
    // A multi-byte character cut at the end of the buffer is dropped whole.
    if (n + 1 >= size) {
        while (n > 0 && ((unsigned char)out[n - 1] & 0xC0) == 0x80) n--;
        if (n > 0 && (unsigned char)out[n - 1] >= 0xC0) n--;
    }
    if (size) out[n] = 0;
}

void CutConsoleText(char* text, size_t characters) {
    size_t seen = 0;
    for (char* p = text; *p; p++) {
        if (((unsigned char)*p & 0xC0) == 0x80) continue;
        if (seen++ == characters) {
            *p = 0;
            return;
        }
    }
}
