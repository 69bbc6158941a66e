// The start-up checks of the stub record, the configuration block and the
// archive's end.
#pragma once

#include "core/sfx_context.h"

// Reads the first `length` bytes of the input file and checks the stub CRC;
// `magic` is the record's own copy of its magic. Returns only on success.
void VerifyStubCrc(uint32_t length, uint32_t storedCrc, const volatile BYTE* magic);

// Reads and splits the configuration block; returns only on success.
void ReadConfigBlock();

// Checks the signature at the recorded end-of-central-directory offset.
void CheckArchiveEnd();

// Whether the executable's headers still give the recorded check value.
bool HeadersIntact();
