// AES encryption of ZIP entries.
//
// Format notes: PBKDF2-HMAC-SHA1 with 1,000 iterations turns the password
// and salt into the AES key, the HMAC key (each as long as the AES key) and
// the 2-byte verifier, in that order. The data is AES in counter mode with
// a 16-byte little-endian counter that starts at 1 for the first block;
// the authentication code is the first 10 bytes of HMAC-SHA1 over the
// encrypted data.
//
// The keystream is made four blocks ahead, which lets the processor's AES
// instructions work on four blocks at once; a piece that ends inside it
// leaves the rest for the next piece.
#include "decode/zip_aes.h"

#include <string.h>

#include "decode/wipe.h"

static const unsigned KEYSTREAM_BLOCKS = sizeof(ZipAesState::keystream) / 16;

// One caller in the stub, where it is inlined.
static void TakeDerived(ZipAesState* state, const uint8_t* derived, unsigned keySize, uint8_t* verifier) {
    AesSetKey(&state->key, derived, keySize);
    HmacSha1Init(&state->hmac, derived + keySize, keySize);
    memcpy(verifier, derived + 2 * keySize, ZIP_AES_VERIFIER_SIZE);
    memset(state->counter, 0, sizeof state->counter);
    state->used = sizeof state->keystream;
}

void ZipAesBegin(ZipAesState* state, const uint8_t* password, size_t passwordLength, unsigned strength,
                 const uint8_t* salt, uint8_t* verifier) {
    unsigned keySize = ZipAesKeySize(strength);
    uint8_t derived[ZIP_AES_DERIVED_MAX];
    Pbkdf2HmacSha1(password, passwordLength, salt, ZipAesSaltSize(strength), ZIP_AES_ITERATIONS, derived,
                   2 * keySize + ZIP_AES_VERIFIER_SIZE);
    TakeDerived(state, derived, keySize, verifier);
    WipeSecret(derived, sizeof derived);
}

#ifdef SFX_KEYS_AHEAD
void ZipAesDerive(const uint8_t* password, size_t passwordLength, unsigned strength, const uint8_t* salt,
                  uint8_t* derived) {
    Pbkdf2HmacSha1(password, passwordLength, salt, ZipAesSaltSize(strength), ZIP_AES_ITERATIONS, derived,
                   ZipAesDerivedSize(strength));
}

void ZipAesBeginDerived(ZipAesState* state, const uint8_t* derived, unsigned strength, uint8_t* verifier) {
    TakeDerived(state, derived, ZipAesKeySize(strength), verifier);
}
#endif

static void ApplyKeystream(ZipAesState* state, uint8_t* data, size_t length) {
#if !defined(__OPTIMIZE_SIZE__)
    // Whole blocks at a keystream boundary go through the cipher's counter
    // mode in one pass.
    if (state->used == sizeof state->keystream && length >= 16 &&
        AesCounterXor(&state->key, state->counter, data, length / 16)) {
        data += length & ~(size_t)15;
        length &= 15;
    }
#endif
    while (length) {
        if (state->used == sizeof state->keystream) {
            for (unsigned b = 0; b < KEYSTREAM_BLOCKS; b++) {
                for (unsigned i = 0; i < 16 && ++state->counter[i] == 0; i++) {
                }
                memcpy(state->keystream + 16 * b, state->counter, 16);
            }
            AesEncryptBlocks(&state->key, state->keystream, KEYSTREAM_BLOCKS);
            state->used = 0;
        }
        size_t piece = sizeof state->keystream - state->used;
        if (piece > length) piece = length;
        const uint8_t* stream = state->keystream + state->used;
        for (size_t i = 0; i < piece; i++) data[i] ^= stream[i];
        state->used += (unsigned)piece;
        data += piece;
        length -= piece;
    }
}

void ZipAesDecrypt(ZipAesState* state, uint8_t* data, size_t length) {
    HmacSha1Update(&state->hmac, data, length);
    ApplyKeystream(state, data, length);
}

void ZipAesEncrypt(ZipAesState* state, uint8_t* data, size_t length) {
    ApplyKeystream(state, data, length);
    HmacSha1Update(&state->hmac, data, length);
}

void ZipAesCode(ZipAesState* state, uint8_t* code) {
    uint8_t full[SHA1_DIGEST_SIZE];
    HmacSha1Final(&state->hmac, full);
    memcpy(code, full, ZIP_AES_CODE_SIZE);
}

bool ZipAesFinish(ZipAesState* state, const uint8_t* stored) {
    uint8_t code[SHA1_DIGEST_SIZE];  // of which the first ZIP_AES_CODE_SIZE bytes count
    HmacSha1Final(&state->hmac, code);
    unsigned difference = 0;
    for (unsigned i = 0; i < ZIP_AES_CODE_SIZE; i++) difference |= code[i] ^ stored[i];
    return difference == 0;
}

void ZipAesWipe(ZipAesState* state) { WipeSecret(state, sizeof *state); }
