// AES-256 encryption of the entries the builder packs: method 99 in the
// AE-2 form, which common archivers and the self-extractor read. Each
// build links one implementation: aes_writer_openssl.cpp (libcrypto) on
// Linux, aes_writer_cng.cpp (the system's bcrypt.dll) in mksfx.exe. --verify checks the result with the stub's own code
// (decode/zip_aes.h), so the two cannot drift apart unnoticed.
#pragma once

#include <cstdint>
#include <string>

#include "builder/bytes.h"

enum : uint32_t {
    AES_WRITER_STRENGTH = 3,   // AES-256
    AES_WRITER_SALT_SIZE = 16, // the salt of that strength
    // What AES adds to an entry's data: salt, password verifier, code.
    AES_WRITER_OVERHEAD = AES_WRITER_SALT_SIZE + 2 + 10,
};

// The entry's data as stored: `salt` (AES_WRITER_SALT_SIZE bytes), the
// password verifier, `data` encrypted in the format's counter mode, and the
// authentication code (HMAC-SHA1 over the encrypted data, cut to 10 bytes).
// The keys come from PBKDF2-HMAC-SHA1 over the password's bytes (UTF-8)
// with 1,000 iterations. Throws BuildError when the system's cipher fails.
// Safe to call from several threads at once.
Bytes EncryptAes(const Bytes& data, const std::string& password, const uint8_t* salt);
