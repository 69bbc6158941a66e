// Traditional ZIP decryption: three keys driven by the password and then by
// every plain byte. The keys are the caller's; nothing here reads a file
// or knows an archive.
#pragma once

#include <stdint.h>

struct ZipKeys {
    uint32_t key0, key1, key2;
};

// Sets the keys up from `password` (NUL-terminated).
void InitKeys(ZipKeys* keys, const char* password);

// Decrypts `count` bytes in place, advancing the keys.
void DecryptBytes(ZipKeys* keys, uint8_t* data, unsigned count);

// Sets the keys up from `password`, decrypts the entry's encryption header
// (`size` bytes) and compares its last byte with `check`; true when the
// password fits. The keys are then ready for the entry's data.
bool VerifyPassword(ZipKeys* keys, const char* password, uint8_t* header, unsigned size, uint8_t check);
