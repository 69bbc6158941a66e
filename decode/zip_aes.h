// AES encryption of ZIP entries (method 99, the "AE-1" and "AE-2" formats):
// the keys from the password and the entry's salt, counter mode, and the
// authentication code over the encrypted data. The state is the caller's;
// nothing here reads a file or knows an archive.
//
// An encrypted entry's data is: the salt (ZipAesSaltSize), the password
// verifier (2 bytes), the encrypted data, the authentication code (10
// bytes). The key strength (1, 2, 3 for AES-128, 192, 256) comes from the
// entry's extra field; the caller checks it is one of these.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "decode/aes.h"
#include "decode/sha1.h"

static const unsigned ZIP_AES_VERIFIER_SIZE = 2;
static const unsigned ZIP_AES_CODE_SIZE = 10;
static const unsigned ZIP_AES_ITERATIONS = 1000;

inline unsigned ZipAesSaltSize(unsigned strength) { return 4 + 4 * strength; }
inline unsigned ZipAesKeySize(unsigned strength) { return 8 + 8 * strength; }
// What PBKDF2 gives an entry: its AES key, its HMAC key and the verifier.
inline unsigned ZipAesDerivedSize(unsigned strength) { return 2 * ZipAesKeySize(strength) + ZIP_AES_VERIFIER_SIZE; }
static const unsigned ZIP_AES_DERIVED_MAX = 2 * 32 + ZIP_AES_VERIFIER_SIZE;

// The small fields first: the stub reaches them with one-byte offsets.
struct ZipAesState {
    unsigned used;          // bytes of the keystream already applied
    uint8_t counter[16];    // the last block number taken, little-endian
    uint8_t keystream[64];  // the encrypted counter blocks
    AesKey key;
    HmacSha1 hmac;          // over the encrypted data so far
};

// Derives the keys from the password's bytes and the salt, and writes the
// password verifier they give (2 bytes), which the caller compares with
// the stored one (or stores, when encrypting).
void ZipAesBegin(ZipAesState* state, const uint8_t* password, size_t passwordLength, unsigned strength,
                 const uint8_t* salt, uint8_t* verifier);

#ifdef SFX_KEYS_AHEAD
// ZipAesBegin in its two steps, for keys derived on another thread: the
// derived bytes (ZipAesDerivedSize) of the password and salt, then the
// state and verifier from them. The caller wipes `derived`.
void ZipAesDerive(const uint8_t* password, size_t passwordLength, unsigned strength, const uint8_t* salt,
                  uint8_t* derived);
void ZipAesBeginDerived(ZipAesState* state, const uint8_t* derived, unsigned strength, uint8_t* verifier);
#endif

// Takes the next `length` encrypted bytes into the authentication code and
// decrypts them in place. Pieces may have any length.
void ZipAesDecrypt(ZipAesState* state, uint8_t* data, size_t length);

// Encrypts the next `length` bytes in place and takes them into the code.
void ZipAesEncrypt(ZipAesState* state, uint8_t* data, size_t length);

// The authentication code of the data so far (ZIP_AES_CODE_SIZE bytes).
// The state's code is used up.
void ZipAesCode(ZipAesState* state, uint8_t* code);

// True when `stored` (ZIP_AES_CODE_SIZE bytes) is the code of the data
// decrypted; the comparison takes the same time wherever they differ.
bool ZipAesFinish(ZipAesState* state, const uint8_t* stored);

// Clears the keys and everything derived from them.
void ZipAesWipe(ZipAesState* state);
