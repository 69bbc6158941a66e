// AES blocks against libcrypto's AES-ECB, through the portable rounds and
// through the processor's instructions, for all three key sizes, on random
// keys, block counts (groups of four and the blocks after them) and
// alignments; and the published example vectors.
#include <gtest/gtest.h>

#include <string.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

#include "tests/decode/aes_path.h"
#include "decode/aes.h"

namespace {


std::vector<uint8_t> FromHex(const char* hex) {
    std::vector<uint8_t> bytes;
    for (; hex[0] && hex[1]; hex += 2) bytes.push_back((uint8_t)std::stoi(std::string(hex, 2), nullptr, 16));
    return bytes;
}

// libcrypto's encryption of whole blocks, one key.
std::vector<uint8_t> ReferenceEcb(const std::vector<uint8_t>& key, const uint8_t* blocks, size_t count) {
    const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_ecb() : key.size() == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    std::vector<uint8_t> out(count * 16 + 16);
    int written = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(context, cipher, nullptr, key.data(), nullptr), 1);
    EVP_CIPHER_CTX_set_padding(context, 0);
    EXPECT_EQ(EVP_EncryptUpdate(context, out.data(), &written, blocks, (int)(count * 16)), 1);
    EVP_CIPHER_CTX_free(context);
    out.resize((size_t)written);
    return out;
}

class AesTest : public AesPathTest {};

// FIPS 197, appendix C: one block under keys 00 01 02 ... of each size.
TEST_P(AesTest, PublishedExamples) {
    struct Example {
        const char* key;
        const char* cipher;
    };
    const Example examples[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const Example& example : examples) {
        std::vector<uint8_t> key = FromHex(example.key);
        std::vector<uint8_t> block = FromHex("00112233445566778899aabbccddeeff");
        AesKey expanded;
        AesSetKey(&expanded, key.data(), (unsigned)key.size());
        AesEncryptBlocks(&expanded, block.data(), 1);
        EXPECT_EQ(block, FromHex(example.cipher)) << "key of " << key.size() << " bytes";
    }
}

TEST_P(AesTest, RandomKeysBlocksAndAlignments) {
    std::mt19937 random(20261213);
    std::vector<uint8_t> buffer(16 * 19 + 15);
    for (unsigned keySize : {16u, 24u, 32u}) {
        for (int n = 0; n < 300; n++) {
            std::vector<uint8_t> key(keySize);
            for (auto& byte : key) byte = (uint8_t)random();
            size_t count = random() % 19;  // 0 to 18: two groups of eight and some left over
            size_t alignment = random() % 16;
            uint8_t* blocks = buffer.data() + alignment;
            for (size_t i = 0; i < count * 16; i++) blocks[i] = (uint8_t)random();
            std::vector<uint8_t> expected = ReferenceEcb(key, blocks, count);
            AesKey expanded;
            AesSetKey(&expanded, key.data(), keySize);
            AesEncryptBlocks(&expanded, blocks, count);
            ASSERT_EQ(std::vector<uint8_t>(blocks, blocks + count * 16), expected)
                << "key of " << keySize << " bytes, " << count << " blocks at alignment " << alignment;
        }
    }
}

#if !defined(__OPTIMIZE_SIZE__)
// The counter-mode pass against counter blocks encrypted one by one: block
// counts around the groups of eight, unaligned data, and a counter whose
// low 64 bits run over into the high ones.
TEST_P(AesTest, CounterModeMatchesBlockByBlock) {
    std::mt19937 random(20261214);
    std::vector<uint8_t> buffer(16 * 20 + 15);
    for (unsigned keySize : {16u, 24u, 32u}) {
        for (int n = 0; n < 200; n++) {
            std::vector<uint8_t> key(keySize);
            for (auto& byte : key) byte = (uint8_t)random();
            AesKey expanded;
            AesSetKey(&expanded, key.data(), keySize);
            uint8_t counter[16] = {};
            for (auto& byte : counter) byte = (uint8_t)random();
            if (n % 2) memset(counter, 0xFF, 8 - n % 3);  // a carry out of the low word within a few blocks
            size_t count = random() % 20;
            uint8_t* data = buffer.data() + random() % 16;
            for (size_t i = 0; i < count * 16; i++) data[i] = (uint8_t)random();
            std::vector<uint8_t> expected(data, data + count * 16);
            uint8_t expectedCounter[16];
            memcpy(expectedCounter, counter, 16);
            for (size_t b = 0; b < count; b++) {
                for (unsigned i = 0; i < 16 && ++expectedCounter[i] == 0; i++) {
                }
                uint8_t stream[16];
                memcpy(stream, expectedCounter, 16);
                AesEncryptBlocks(&expanded, stream, 1);
                for (unsigned i = 0; i < 16; i++) expected[16 * b + i] ^= stream[i];
            }
            if (!AesCounterXor(&expanded, counter, data, count)) {
                EXPECT_EQ(GetParam(), AesPath::Portable);
                continue;
            }
            ASSERT_EQ(std::vector<uint8_t>(data, data + count * 16), expected) << count << " blocks";
            ASSERT_EQ(0, memcmp(counter, expectedCounter, 16)) << count << " blocks";
        }
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(Paths, AesTest, testing::Values(AesPath::Portable, AesPath::Instructions), PathName);

// The instructions must not be left out on a processor that has them, or
// the tests above would take the portable path twice without a word.
TEST(AesSelection, UsesTheInstructionsWhereTheProcessorHasThem) {
#if defined(__i386__) || defined(__x86_64__)
    bool capable = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
#else
    bool capable = false;
#endif
    EXPECT_EQ(UseAesInstructions(true), capable);
    EXPECT_FALSE(UseAesInstructions(false));
    EXPECT_EQ(UseAesInstructions(true), capable);
}

}  // namespace
