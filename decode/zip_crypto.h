// Traditional ZIP decryption: three keys driven by the password and then by
// every plain byte.
#pragma once

#include "startup/sfx_context.h"

void InitKeys(const char* password);
void UpdateKeys(BYTE plain);
BYTE KeyStreamByte();

// Decrypts `count` bytes in place, advancing the keys.
void DecryptBytes(BYTE* data, unsigned count);

// Sets up the keys from sfx.password, decrypts the 12-byte encryption
// header and compares its check byte; true when the password fits.
bool VerifyPassword(BYTE* header);

// For an encrypted entry about to be written: reads its encryption header
// from inputFile (fatal when short) and checks the password. False at once,
// with nothing read, when no password was given.
bool CheckPassword();
