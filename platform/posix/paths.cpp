// Mapping between the core's Windows-form paths and POSIX paths. Both are
// UTF-8: only the drive and the separators change.
#include <string.h>

#include "platform/posix/posix_layer.h"

bool ToPosixPath(const char* windowsPath, char* out, size_t size) {
    const char* p = windowsPath;
    if (p[0] && p[1] == ':') {
        if (p[0] != 'Z' && p[0] != 'z') return false;
        p += 2;
    }
    size_t n = 0;
    for (; *p; p++) {
        if (n + 1 >= size) return false;
        out[n++] = *p == '\\' ? '/' : *p;
    }
    if (n == 0 && windowsPath[0]) {
        // "Z:" alone is the current folder of that drive: the root here.
        if (size < 2) return false;
        out[n++] = '/';
    }
    if (size) out[n] = 0;
    return size != 0;
}

void ToWindowsPath(const char* posixPath, char* out, size_t size) {
    size_t n = 0;
    if (posixPath[0] == '/' && size > 3) {
        out[n++] = 'Z';
        out[n++] = ':';
    }
    for (const char* p = posixPath; *p && n + 1 < size; p++) out[n++] = *p == '/' ? '\\' : *p;
    if (size) out[n] = 0;
}
