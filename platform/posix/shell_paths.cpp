// Paths between the shell's form and the core's Windows form.
#include "platform/shell_paths.h"

#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/posix/posix_layer.h"

enum : size_t { POSIX_PATH_SIZE = 4096 };

// The shell's folder; empty until remembered.
static char shellFolder[POSIX_PATH_SIZE];

void RememberShellFolder() {
    if (!shellFolder[0] && !getcwd(shellFolder, sizeof shellFolder)) shellFolder[0] = 0;
}

static bool IsDrivePath(const char* path) {
    char c = (char)(path[0] | 0x20);
    return c >= 'a' && c <= 'z' && path[1] == ':';
}

// The home folder that "~" or "~user" (the `length` bytes after the tilde)
// names, or null when there is none.
static const char* HomeFolder(const char* user, size_t length) {
    if (length == 0) {
        const char* home = getenv("HOME");
        if (home && home[0]) return home;
        struct passwd* me = getpwuid(getuid());
        return me ? me->pw_dir : nullptr;
    }
    char name[256];
    if (length >= sizeof name) return nullptr;
    memcpy(name, user, length);
    name[length] = 0;
    struct passwd* entry = getpwnam(name);
    return entry ? entry->pw_dir : nullptr;
}

// Drops "." components, repeated separators and a trailing separator ("/"
// alone stays). ".." stays for the system to resolve, since a component
// before it may be a link.
static void TidyPath(char* path) {
    char* out = path;
    const char* p = path;
    bool absolute = *p == '/';
    if (absolute) *out++ = *p++;
    while (*p) {
        const char* end = p;
        while (*end && *end != '/') end++;
        size_t length = (size_t)(end - p);
        bool skip = length == 0 || (length == 1 && *p == '.');
        if (!skip) {
            if (out > path && out[-1] != '/') *out++ = '/';
            memmove(out, p, length);
            out += length;
        }
        p = *end ? end + 1 : end;
    }
    if (out == path) *out++ = '.';
    *out = 0;
}

bool ShellPathToWindows(const char* typed, char* out, size_t size) {
    RememberShellFolder();  // the folder has not changed yet if it is not known
    if (IsDrivePath(typed)) {
        if (strlen(typed) >= size) return false;
        strcpy(out, typed);
        return true;
    }
    char posix[2 * POSIX_PATH_SIZE];
    int length;
    const char* home = nullptr;
    const char* rest = typed;
    if (typed[0] == '~') {
        const char* end = typed + 1 + strcspn(typed + 1, "/");
        home = HomeFolder(typed + 1, (size_t)(end - typed - 1));
        if (home) rest = end;
    }
    if (home) length = snprintf(posix, sizeof posix, "%s%s", home, rest);
    else if (typed[0] == '/' || !shellFolder[0]) length = snprintf(posix, sizeof posix, "%s", typed);
    else length = snprintf(posix, sizeof posix, "%s/%s", shellFolder, typed);
    if (length < 0 || (size_t)length >= sizeof posix) return false;
    TidyPath(posix);
    // The Windows form adds "Z:" in front and changes nothing else.
    if (strlen(posix) + 3 > size) return false;
    ToWindowsPath(posix, out, size);
    return true;
}

void WindowsPathToShown(const char* windowsPath, char* out, size_t size) {
    if (!ToPosixPath(windowsPath, out, size) && size) snprintf(out, size, "%s", windowsPath);
}

static bool StartsPath(const char* text, const char* at) {
    if ((at[0] != 'Z' && at[0] != 'z') || at[1] != ':' || at[2] != '\\') return false;
    return at == text || strchr(" \t\n\"'(", at[-1]) != nullptr;
}

void ShowPathsInText(const char* text, char* out, size_t size) {
    if (!size) return;
    size_t n = 0;
    bool inPath = false;
    for (const char* p = text; *p && n + 1 < size; p++) {
        if (!inPath && StartsPath(text, p)) {
            inPath = true;
            p++;  // the drive goes; its backslash is the root
            continue;
        }
        if (*p == '\n' || *p == '"') inPath = false;
        out[n++] = inPath && *p == '\\' ? '/' : *p;
    }
    out[n] = 0;
}
