// SHA-1, HMAC-SHA1 and PBKDF2-HMAC-SHA1 against libcrypto, through the
// portable rounds and the processor's SHA instructions: every length where
// the padding changes shape (55 bytes is the last that pads into one block,
// 56 the first that needs two), data fed in pieces of any size, keys
// around the block size, and the published vectors.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "decode/sha1.h"

namespace {

typedef std::vector<uint8_t> Bytes;

enum class ShaPath { Portable, Instructions };

const char* NameOf(ShaPath path) { return path == ShaPath::Portable ? "Portable" : "Instructions"; }
std::string PathName(const testing::TestParamInfo<ShaPath>& info) { return NameOf(info.param); }
void PrintTo(ShaPath path, std::ostream* out) { *out << NameOf(path); }

std::string Hex(const uint8_t* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; i++) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}
std::string Hex(const Bytes& bytes) { return Hex(bytes.data(), bytes.size()); }

Bytes RandomBytes(std::mt19937& random, size_t length) {
    Bytes bytes(length);
    for (auto& byte : bytes) byte = (uint8_t)random();
    return bytes;
}

Bytes OurSha1(const Bytes& data) {
    Sha1 sha;
    Bytes digest(SHA1_DIGEST_SIZE);
    Sha1Init(&sha);
    Sha1Update(&sha, data.data(), data.size());
    Sha1Final(&sha, digest.data());
    return digest;
}

Bytes OurHmac(const Bytes& key, const Bytes& data) {
    HmacSha1 hmac;
    Bytes code(SHA1_DIGEST_SIZE);
    HmacSha1Init(&hmac, key.data(), key.size());
    HmacSha1Update(&hmac, data.data(), data.size());
    HmacSha1Final(&hmac, code.data());
    return code;
}

Bytes ReferenceSha1(const Bytes& data) {
    Bytes digest(SHA1_DIGEST_SIZE);
    SHA1(data.data(), data.size(), digest.data());
    return digest;
}

Bytes ReferenceHmac(const Bytes& key, const Bytes& data) {
    Bytes code(SHA1_DIGEST_SIZE);
    unsigned length = 0;
    static const uint8_t none = 0;  // libcrypto refuses the null key of an empty vector
    EXPECT_TRUE(HMAC(EVP_sha1(), key.empty() ? &none : key.data(), (int)key.size(), data.data(), data.size(),
                     code.data(), &length));
    return code;
}

class ShaTest : public testing::TestWithParam<ShaPath> {
protected:
    void SetUp() override {
        bool instructions = GetParam() == ShaPath::Instructions;
        bool inUse = UseShaInstructions(instructions);
        if (instructions && !inUse) GTEST_SKIP() << "this processor has no SHA instructions";
        ASSERT_EQ(inUse, instructions);
    }

    void TearDown() override { UseShaInstructions(true); }
};

const size_t kEdgeLengths[] = {0, 1, 3, 19, 20, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4096, 70001};

TEST_P(ShaTest, DigestAtEdgeLengths) {
    std::mt19937 random(1);
    for (size_t length : kEdgeLengths) {
        Bytes data = RandomBytes(random, length);
        ASSERT_EQ(Hex(OurSha1(data)), Hex(ReferenceSha1(data))) << "length " << length;
    }
}

// The walker hands the hash whatever piece a read gave: the state carried
// between pieces of any size must give the digest of the whole.
TEST_P(ShaTest, PiecesGiveTheDigestOfTheWhole) {
    std::mt19937 random(2);
    for (int n = 0; n < 200; n++) {
        size_t length = n % 2 ? random() % 300 : random() % 20000;
        Bytes data = RandomBytes(random, length);
        Sha1 sha;
        Sha1Init(&sha);
        for (size_t done = 0; done < length;) {
            size_t piece = random() % 3 ? random() % 70 : random() % 3000;
            if (piece > length - done) piece = length - done;
            Sha1Update(&sha, data.data() + done, piece);
            done += piece;
        }
        Bytes digest(SHA1_DIGEST_SIZE);
        Sha1Final(&sha, digest.data());
        ASSERT_EQ(Hex(digest), Hex(ReferenceSha1(data))) << "length " << length;
    }
}

// Keys shorter than a block are padded, a key of exactly 64 bytes is used
// as it is, a longer one is hashed first.
TEST_P(ShaTest, HmacOnKeysAroundTheBlockSize) {
    std::mt19937 random(3);
    for (size_t keyLength : {0, 1, 20, 32, 63, 64, 65, 100, 200})
        for (size_t length : kEdgeLengths) {
            Bytes key = RandomBytes(random, keyLength);
            Bytes data = RandomBytes(random, length);
            ASSERT_EQ(Hex(OurHmac(key, data)), Hex(ReferenceHmac(key, data)))
                << "key of " << keyLength << " bytes, message of " << length;
        }
}

// Output lengths of the ZIP key sizes (2 x 16, 24, 32 bytes + 2) and around
// the 20 bytes of one block; passwords around the block size.
TEST_P(ShaTest, Pbkdf2AgainstLibcrypto) {
    std::mt19937 random(4);
    for (size_t outLength : {1, 19, 20, 21, 34, 40, 50, 66, 100})
        for (unsigned iterations : {1u, 2u, 3u, 1000u})
            for (size_t passwordLength : {0, 8, 64, 65}) {
                Bytes password = RandomBytes(random, passwordLength);
                Bytes salt = RandomBytes(random, 4 + 4 * (random() % 3 + 1));
                Bytes ours(outLength), theirs(outLength);
                Pbkdf2HmacSha1(password.data(), password.size(), salt.data(), salt.size(), iterations, ours.data(),
                               outLength);
                ASSERT_EQ(PKCS5_PBKDF2_HMAC_SHA1((const char*)password.data(), (int)password.size(), salt.data(),
                                                 (int)salt.size(), (int)iterations, (int)outLength, theirs.data()),
                          1);
                ASSERT_EQ(Hex(ours), Hex(theirs)) << outLength << " bytes, " << iterations << " iterations, password of "
                                                  << passwordLength << " bytes";
            }
}

// FIPS 180 examples, RFC 2202 (HMAC-SHA1) and RFC 6070 (PBKDF2-HMAC-SHA1).
TEST_P(ShaTest, PublishedVectors) {
    auto text = [](const char* s) { return Bytes(s, s + strlen(s)); };
    EXPECT_EQ(Hex(OurSha1(text("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Hex(OurSha1(text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(Hex(OurSha1(Bytes(1000000, 'a'))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(Hex(OurHmac(Bytes(20, 0x0b), text("Hi There"))), "b617318655057264e28bc0b6fb378c8ef146be00");
    EXPECT_EQ(Hex(OurHmac(text("Jefe"), text("what do ya want for nothing?"))),
              "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(Hex(OurHmac(Bytes(80, 0xaa), text("Test Using Larger Than Block-Size Key - Hash Key First"))),
              "aa4ae5e15272d00e95705637ce8a3b55ed402112");
    struct Derivation {
        const char* password;
        size_t passwordLength;
        const char* salt;
        size_t saltLength;
        unsigned iterations;
        const char* key;
    };
    const Derivation derivations[] = {
        {"password", 8, "salt", 4, 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
        {"password", 8, "salt", 4, 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
        {"password", 8, "salt", 4, 4096, "4b007901b765489abead49d926f721d065a429c1"},
        {"passwordPASSWORDpassword", 24, "saltSALTsaltSALTsaltSALTsaltSALTsalt", 36, 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {"pass\0word", 9, "sa\0lt", 5, 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const Derivation& d : derivations) {
        size_t length = strlen(d.key) / 2;
        Bytes key(length);
        Pbkdf2HmacSha1((const uint8_t*)d.password, d.passwordLength, (const uint8_t*)d.salt, d.saltLength, d.iterations,
                       key.data(), length);
        EXPECT_EQ(Hex(key), d.key) << d.iterations << " iterations";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ShaTest, testing::Values(ShaPath::Portable, ShaPath::Instructions), PathName);

TEST(ShaSelection, UsesTheInstructionsWhereTheProcessorHasThem) {
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax, ebx, ecx, edx;
    bool capable = __builtin_cpu_supports("sse2") && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) &&
                   (ebx & (1u << 29));
#else
    bool capable = false;
#endif
    EXPECT_EQ(UseShaInstructions(true), capable);
    EXPECT_FALSE(UseShaInstructions(false));
    EXPECT_EQ(UseShaInstructions(true), capable);
}

}  // namespace
