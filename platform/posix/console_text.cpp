// Text for the console: UTF-8, with control characters made visible.
#include "platform/console_text.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>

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

// The columns a character takes on a terminal: two for the wide ones of
// East Asian scripts and the emoji, one for the rest (the combining marks
// are rare in names and taken as one).
static unsigned CharColumns(uint32_t c) {
    static const uint32_t kWide[][2] = {
        {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
        {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
        {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
    };
    for (const auto& range : kWide) {
        if (c >= range[0] && c <= range[1]) return 2;
    }
    return 1;
}

// The character at `p` (UTF-8) and its length in bytes.
static uint32_t CharAt(const char* p, size_t* length) {
    const unsigned char* u = (const unsigned char*)p;
    size_t n = u[0] < 0xC0 ? 1 : u[0] < 0xE0 ? 2 : u[0] < 0xF0 ? 3 : 4;
    uint32_t c = n == 1 ? u[0] : u[0] & (0x7F >> n);
    for (size_t i = 1; i < n; i++) {
        if ((u[i] & 0xC0) != 0x80) {
            n = i;
            break;
        }
        c = c << 6 | (u[i] & 0x3F);
    }
    *length = n;
    return c;
}

size_t ConsoleColumns(const char* text) {
    size_t columns = 0, length;
    for (const char* p = text; *p; p += length) columns += CharColumns(CharAt(p, &length));
    return columns;
}

void CutConsoleText(char* text, size_t columns) {
    size_t seen = 0, length;
    for (char* p = text; *p; p += length) {
        seen += CharColumns(CharAt(p, &length));
        if (seen > columns) {
            *p = 0;
            return;
        }
    }
}

void ShortenConsoleText(char* text, size_t columns) {
    if (ConsoleColumns(text) <= columns) return;
    if (columns < 5) {
        CutConsoleText(text, columns);
        return;
    }
    // The head keeps half of what is left beside "...", the tail the rest.
    size_t headRoom = (columns - 3) / 2, tailRoom = columns - 3 - headRoom;
    size_t seen = 0, length;
    char* head = text;
    for (; *head; head += length) {
        unsigned width = CharColumns(CharAt(head, &length));
        if (seen + width > headRoom) break;
        seen += width;
    }
    // The tail: the characters from the end that fit tailRoom.
    char* tail = text + strlen(text);
    for (char* p = head; *p; p += length) {
        size_t rest = ConsoleColumns(p);
        if (rest <= tailRoom) {
            tail = p;
            break;
        }
        CharAt(p, &length);
    }
    memmove(head + 3, tail, strlen(tail) + 1);
    memcpy(head, "...", 3);
}

unsigned TerminalWidth(int fd) {
    winsize size;
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    const char* columns = getenv("COLUMNS");
    long n = columns ? strtol(columns, nullptr, 10) : 0;
    return n > 0 && n < 10000 ? (unsigned)n : 80;
}

static bool lineOpen;

void SetConsoleLineOpen(bool open) { lineOpen = open; }

void EndConsoleLine() {
    if (!lineOpen) return;
    fputc('\n', stderr);
    lineOpen = false;
}
