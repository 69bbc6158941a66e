// The sandbox seam: with a sandbox folder set, creating a file or folder
// anywhere else stops the process at once. Fuzzing and tests use it to
// catch a write outside the Unzip-to folder the moment it would happen.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/posix/posix_layer.h"

static char sandbox[4096];

void SetSandboxForTesting(const char* posixFolder) {
    sandbox[0] = 0;
    if (posixFolder && posixFolder[0]) snprintf(sandbox, sizeof sandbox, "%s/", posixFolder);
}

// Makes `path` absolute and resolves "." and ".." by its text alone.
static void Normalise(const char* path, char* out, size_t size) {
    char joined[8192];
    if (path[0] == '/') {
        snprintf(joined, sizeof joined, "%s", path);
    } else {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
        snprintf(joined, sizeof joined, "%s/%s", cwd, path);
    }
    size_t n = 0;
    out[0] = 0;
    for (char* part = strtok(joined, "/"); part; part = strtok(nullptr, "/")) {
        if (strcmp(part, ".") == 0) continue;
        if (strcmp(part, "..") == 0) {
            while (n > 0 && out[n - 1] != '/') n--;
            if (n > 0) n--;
            out[n] = 0;
            continue;
        }
        n += (size_t)snprintf(out + n, size - n, "/%s", part);
        if (n >= size) break;
    }
}

void CheckCreationInSandbox(const char* posixPath) {
    if (!sandbox[0]) return;
    char normal[8192];
    Normalise(posixPath, normal, sizeof normal);
    strcat(normal, "/");
    if (strncmp(normal, sandbox, strlen(sandbox)) != 0) {
        fprintf(stderr, "sandbox: creation outside %s: %s\n", sandbox, posixPath);
        abort();
    }
}
