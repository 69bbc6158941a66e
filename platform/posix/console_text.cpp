// Text for the console: UTF-8, with control characters made visible.
#include "platform/console_text.h"

#include <stdio.h>

#include "platform/posix/posix_layer.h"

void ToConsoleText(const char* text, char* out, size_t size) {
    size_t n = 0;
    for (const unsigned char* p = (const unsigned char*)text; *p && n + 1 < size; p++) {
        if ((*p < 32 && *p != '\n') || *p == 127) {
            if (n + 5 >= size) break;
            snprintf(out + n, 5, "\\x%02x", *p);
            n += 4;
        } else if (*p == 0xC2 && p[1] >= 0x80 && p[1] < 0xA0) {
            // The C1 controls, U+0080 to U+009F, which some terminals obey.
            if (n + 7 >= size) break;
            snprintf(out + n, 7, "\\u%04x", p[1]);
            n += 6;
            p++;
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

static bool lineOpen;

void SetConsoleLineOpen(bool open) { lineOpen = open; }

void EndConsoleLine() {
    if (!lineOpen) return;
    fputc('\n', stderr);
    lineOpen = false;
}
