// Reading a file at given offsets from any thread (native build only).
//
// The buffered file calls of win32_api.h share their buffers and belong to
// the main thread; a file opened here has a descriptor of its own and no
// buffer, and each read names its offset, so that two threads may read it
// at once.
#pragma once

#include <stdint.h>

// Opens the file at `windowsPath` for reading; -1 when it cannot.
int OpenReadAt(const char* windowsPath);

// Reads exactly `count` bytes at `offset`; false when the file is shorter
// or the read fails.
bool ReadAt(int file, uint32_t offset, void* to, unsigned count);

void CloseReadAt(int file);
