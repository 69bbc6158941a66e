// The builder's AES writer (libcrypto) against the stub's own AES leaves
// (decode/zip_aes.h): for the same password, salt and data, the same
// verifier, encrypted bytes and authentication code. The lengths cross the
// writer's chunks of counter blocks and the counter's first carry (block
// 256), where a counter counted the wrong way round would show.
#include "builder/aes_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decode/zip_aes.h"

namespace {

Bytes StubEncrypts(const Bytes& data, const std::string& password, const uint8_t* salt) {
    Bytes out(salt, salt + AES_WRITER_SALT_SIZE);
    out.resize(AES_WRITER_SALT_SIZE + ZIP_AES_VERIFIER_SIZE);
    ZipAesState state;
    ZipAesBegin(&state, (const uint8_t*)password.data(), password.size(), AES_WRITER_STRENGTH, salt,
                out.data() + AES_WRITER_SALT_SIZE);
    Bytes body = data;
    ZipAesEncrypt(&state, body.data(), body.size());
    out.insert(out.end(), body.begin(), body.end());
    uint8_t code[ZIP_AES_CODE_SIZE];
    ZipAesCode(&state, code);
    out.insert(out.end(), code, code + ZIP_AES_CODE_SIZE);
    return out;
}

TEST(AesWriter, MatchesTheStubsLeaves) {
    std::mt19937 random(18);
    const std::string passwords[] = {"correct horse", "p\xC3\xA4sswort \xE2\x98\x83", std::string(254, 'x')};
    const size_t lengths[] = {0, 1, 15, 16, 17, 4095, 4096, 4097, 4111, 70001};
    for (const std::string& password : passwords) {
        for (size_t length : lengths) {
            SCOPED_TRACE(password.substr(0, 16) + ", " + std::to_string(length) + " bytes");
            uint8_t salt[AES_WRITER_SALT_SIZE];
            for (uint8_t& b : salt) b = (uint8_t)random();
            Bytes data(length);
            for (uint8_t& b : data) b = (uint8_t)random();
            Bytes written = EncryptAes(data, password, salt);
            ASSERT_EQ(written.size(), length + AES_WRITER_OVERHEAD);
            EXPECT_EQ(written, StubEncrypts(data, password, salt));
        }
    }
}

}  // namespace
