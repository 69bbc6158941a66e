// Positioned reads on a descriptor of their own (see read_at.h): pread
// leaves the descriptor's position alone, so threads may share it.
#include "platform/read_at.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/posix_layer.h"

int OpenReadAt(const char* windowsPath) {
    char posix[4096];
    if (!ToPosixPath(windowsPath, posix, sizeof posix)) return -1;
    return open(posix, O_RDONLY | O_CLOEXEC);
}

bool ReadAt(int file, uint32_t offset, void* to, unsigned count) {
    char* out = (char*)to;
    while (count) {
        ssize_t got = pread(file, out, count, (off_t)offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        offset += (uint32_t)got;
        count -= (unsigned)got;
    }
    return true;
}

void CloseReadAt(int file) {
    if (file >= 0) close(file);
}
