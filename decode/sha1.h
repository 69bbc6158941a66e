// SHA-1 (FIPS 180-4), HMAC-SHA1 (RFC 2104) and PBKDF2-HMAC-SHA1 (RFC 8018)
// over explicit buffers: the states are the caller's.
#pragma once

#include <stddef.h>
#include <stdint.h>

static const unsigned SHA1_DIGEST_SIZE = 20;

struct Sha1 {
    uint32_t state[5];
    uint32_t length[2];  // bytes taken in so far, low word first
    uint8_t block[64];   // the bytes of the block not yet full
};

void Sha1Init(Sha1* sha);
void Sha1Update(Sha1* sha, const uint8_t* data, size_t length);
// Pads, and writes the digest (SHA1_DIGEST_SIZE bytes). The state is used up.
void Sha1Final(Sha1* sha, uint8_t* digest);

// The inner hash has taken in the key XOR ipad, the outer the key XOR opad.
struct HmacSha1 {
    Sha1 inner, outer;
};

void HmacSha1Init(HmacSha1* hmac, const uint8_t* key, size_t keyLength);
void HmacSha1Update(HmacSha1* hmac, const uint8_t* data, size_t length);
// Writes the code (SHA1_DIGEST_SIZE bytes). The state is used up.
void HmacSha1Final(HmacSha1* hmac, uint8_t* code);

// Derives `outLength` bytes from the password and salt.
void Pbkdf2HmacSha1(const uint8_t* password, size_t passwordLength, const uint8_t* salt, size_t saltLength,
                    unsigned iterations, uint8_t* out, size_t outLength);

// For tests and benchmarks: false sends every block through the portable
// rounds; true lets SHA-1 use the processor's SHA instructions where they
// are available. Returns whether they are now in use.
bool UseShaInstructions(bool allowed);
