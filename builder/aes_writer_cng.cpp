// AES entries with the system's CNG (bcrypt.dll; builder/aes_writer.h):
// PBKDF2 and HMAC through the SHA-1 provider opened for HMAC, the counter
// blocks through the AES provider in ECB mode. CNG's own counter modes do
// not count the way the format does (little-endian from 1), so the counter
// blocks are built here and XORed over the data.
#include "builder/aes_writer.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <bcrypt.h>

#include <algorithm>

#include "decode/wipe.h"
#include "decode/zip_aes.h"

namespace {

enum : size_t { KEY_SIZE = 32, BLOCK = 16, CHUNK_BLOCKS = 256 };

void Check(NTSTATUS status, const char* what) {
    if (status < 0) throw BuildError(std::string("the system's cryptography (bcrypt.dll): ") + what + " failed");
}

// The handles of one encryption, closed whatever happens.
struct Handles {
    BCRYPT_ALG_HANDLE sha1 = nullptr, aes = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
    BCRYPT_HASH_HANDLE hmac = nullptr;
    ~Handles() {
        if (hmac) BCryptDestroyHash(hmac);
        if (key) BCryptDestroyKey(key);
        if (aes) BCryptCloseAlgorithmProvider(aes, 0);
        if (sha1) BCryptCloseAlgorithmProvider(sha1, 0);
    }
};

// Adds 1 to the 16-byte little-endian counter.
void Increment(uint8_t* counter) {
    for (size_t i = 0; i < BLOCK && ++counter[i] == 0; i++) {
    }
}

}  // namespace

Bytes EncryptAes(const Bytes& data, const std::string& password, const uint8_t* salt) {
    Handles h;
    Check(BCryptOpenAlgorithmProvider(&h.sha1, BCRYPT_SHA1_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG),
          "opening HMAC-SHA1");
    // AES key, HMAC key, password verifier.
    uint8_t keys[2 * KEY_SIZE + ZIP_AES_VERIFIER_SIZE];
    Check(BCryptDeriveKeyPBKDF2(h.sha1, (PUCHAR)password.data(), (ULONG)password.size(), (PUCHAR)salt,
                                AES_WRITER_SALT_SIZE, ZIP_AES_ITERATIONS, keys, sizeof keys, 0),
          "PBKDF2");
    Bytes out(AES_WRITER_OVERHEAD + data.size());
    std::copy(salt, salt + AES_WRITER_SALT_SIZE, out.begin());
    std::copy(keys + 2 * KEY_SIZE, keys + sizeof keys, out.begin() + AES_WRITER_SALT_SIZE);
    uint8_t* body = out.data() + AES_WRITER_SALT_SIZE + ZIP_AES_VERIFIER_SIZE;

    Check(BCryptOpenAlgorithmProvider(&h.aes, BCRYPT_AES_ALGORITHM, nullptr, 0), "opening AES");
    Check(BCryptSetProperty(h.aes, BCRYPT_CHAINING_MODE, (PUCHAR)BCRYPT_CHAIN_MODE_ECB,
                            sizeof BCRYPT_CHAIN_MODE_ECB, 0),
          "choosing ECB mode");
    Check(BCryptGenerateSymmetricKey(h.aes, &h.key, nullptr, 0, keys, KEY_SIZE, 0), "the AES key set-up");
    uint8_t counter[BLOCK] = {}, blocks[CHUNK_BLOCKS * BLOCK], stream[CHUNK_BLOCKS * BLOCK];
    for (size_t at = 0; at < data.size();) {
        size_t length = std::min<size_t>(sizeof blocks, data.size() - at);
        ULONG count = (ULONG)((length + BLOCK - 1) / BLOCK), got = 0;
        for (ULONG b = 0; b < count; b++) {
            Increment(counter);
            std::copy(counter, counter + BLOCK, blocks + b * BLOCK);
        }
        Check(BCryptEncrypt(h.key, blocks, count * BLOCK, nullptr, nullptr, 0, stream, count * BLOCK, &got, 0),
              "AES");
        if (got != count * BLOCK) Check(-1, "AES");
        for (size_t i = 0; i < length; i++) body[at + i] = (uint8_t)(data[at + i] ^ stream[i]);
        at += length;
    }

    uint8_t code[20];
    Check(BCryptCreateHash(h.sha1, &h.hmac, nullptr, 0, keys + KEY_SIZE, KEY_SIZE, 0), "the HMAC key set-up");
    Check(BCryptHashData(h.hmac, body, (ULONG)data.size(), 0), "HMAC-SHA1");
    Check(BCryptFinishHash(h.hmac, code, sizeof code, 0), "HMAC-SHA1");
    std::copy(code, code + ZIP_AES_CODE_SIZE, body + data.size());
    WipeSecret(keys, sizeof keys);
    WipeSecret(stream, sizeof stream);
    return out;
}
