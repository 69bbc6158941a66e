// Mapping between the core's Windows-form paths and POSIX paths.
#include <string.h>

#include "platform/posix/posix_layer.h"

bool ToPosixPath(const char* windowsPath, char* out, size_t size) {
    const char* p = windowsPath;
    if (p[0] && p[1] == ':') {
        if (p[0] != 'Z' && p[0] != 'z') return false;
        p += 2;
    }
    char ansi[1024];
    size_t n = 0;
    for (; *p; p++) {
        if (n + 1 >= sizeof ansi) return false;
        ansi[n++] = *p == '\\' ? '/' : *p;
    }
    ansi[n] = 0;
    if (n == 0 && windowsPath[0]) {
        // "Z:" alone is the current folder of that drive: the root here.
        ansi[n++] = '/';
        ansi[n] = 0;
    }
    return AnsiToUtf8(ansi, out, size);
}

void ToWindowsPath(const char* posixPath, char* out, size_t size) {
    char ansi[1024];
    Utf8ToAnsi(posixPath, ansi, sizeof ansi);
    size_t n = 0;
    if (ansi[0] == '/' && size > 3) {
        out[n++] = 'Z';
        out[n++] = ':';
    }
    for (const char* p = ansi; *p && n + 1 < size; p++) out[n++] = *p == '/' ? '\\' : *p;
    if (size) out[n] = 0;
}
