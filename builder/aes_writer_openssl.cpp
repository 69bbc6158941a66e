// AES entries with OpenSSL's libcrypto (builder/aes_writer.h). libcrypto's
// counter mode counts big-endian; the format counts little-endian from 1,
// so the counter blocks are built here and encrypted in ECB mode, then
// XORed over the data.
#include "builder/aes_writer.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <memory>

#include "decode/zip_aes.h"

namespace {

enum : size_t { KEY_SIZE = 32, BLOCK = 16, CHUNK_BLOCKS = 256 };

[[noreturn]] void Fail(const char* what) { throw BuildError(std::string("libcrypto: ") + what + " failed"); }

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Adds 1 to the 16-byte little-endian counter.
void Increment(uint8_t* counter) {
    for (size_t i = 0; i < BLOCK && ++counter[i] == 0; i++) {
    }
}

}  // namespace

Bytes EncryptAes(const Bytes& data, const std::string& password, const uint8_t* salt) {
    // AES key, HMAC key, password verifier.
    uint8_t keys[2 * KEY_SIZE + ZIP_AES_VERIFIER_SIZE];
    if (!PKCS5_PBKDF2_HMAC_SHA1(password.data(), (int)password.size(), salt, AES_WRITER_SALT_SIZE,
                                (int)ZIP_AES_ITERATIONS, (int)sizeof keys, keys))
        Fail("PBKDF2");
    Bytes out(AES_WRITER_OVERHEAD + data.size());
    std::copy(salt, salt + AES_WRITER_SALT_SIZE, out.begin());
    std::copy(keys + 2 * KEY_SIZE, keys + sizeof keys, out.begin() + AES_WRITER_SALT_SIZE);
    uint8_t* body = out.data() + AES_WRITER_SALT_SIZE + ZIP_AES_VERIFIER_SIZE;

    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> cipher(EVP_CIPHER_CTX_new());
    if (!cipher || !EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_ecb(), nullptr, keys, nullptr) ||
        !EVP_CIPHER_CTX_set_padding(cipher.get(), 0))
        Fail("AES key set-up");
    uint8_t counter[BLOCK] = {}, blocks[CHUNK_BLOCKS * BLOCK], stream[CHUNK_BLOCKS * BLOCK];
    for (size_t at = 0; at < data.size();) {
        size_t length = std::min<size_t>(sizeof blocks, data.size() - at);
        size_t count = (length + BLOCK - 1) / BLOCK;
        for (size_t b = 0; b < count; b++) {
            Increment(counter);
            std::copy(counter, counter + BLOCK, blocks + b * BLOCK);
        }
        int got = 0;
        if (!EVP_EncryptUpdate(cipher.get(), stream, &got, blocks, (int)(count * BLOCK)) ||
            got != (int)(count * BLOCK))
            Fail("AES");
        for (size_t i = 0; i < length; i++) body[at + i] = (uint8_t)(data[at + i] ^ stream[i]);
        at += length;
    }

    uint8_t code[EVP_MAX_MD_SIZE];
    unsigned codeLength = 0;
    if (!HMAC(EVP_sha1(), keys + KEY_SIZE, KEY_SIZE, body, data.size(), code, &codeLength) ||
        codeLength < ZIP_AES_CODE_SIZE)
        Fail("HMAC-SHA1");
    std::copy(code, code + ZIP_AES_CODE_SIZE, body + data.size());
    OPENSSL_cleanse(keys, sizeof keys);
    OPENSSL_cleanse(stream, sizeof stream);
    return out;
}
