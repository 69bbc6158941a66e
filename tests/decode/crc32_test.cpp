// UpdateCrc against zlib's crc32, through the tables and through folding,
// on every length the two paths split differently and on random lengths and
// alignments. zlib keeps its register complemented: crc32(c, ...) is
// ~UpdateCrc(~c, ...).
#include <gtest/gtest.h>
#include <zlib.h>

#include <stdio.h>

#include <random>
#include <vector>

#include "decode/crc32.h"

namespace {

const size_t MAX_LENGTH = 70000;
const size_t MAX_ALIGNMENT = 15;

enum class CrcPath { Tables, Folding };

const char* NameOf(CrcPath path) { return path == CrcPath::Tables ? "Tables" : "Folding"; }
std::string PathName(const testing::TestParamInfo<CrcPath>& info) { return NameOf(info.param); }
void PrintTo(CrcPath path, std::ostream* out) { *out << NameOf(path); }

class CrcTest : public testing::TestWithParam<CrcPath> {
protected:
    static void SetUpTestSuite() {
        BuildCrcTable();
        std::mt19937 random(20240611);
        data_.resize(MAX_LENGTH + MAX_ALIGNMENT + 64);
        for (auto& byte : data_) byte = (uint8_t)random();
    }

    void SetUp() override {
        bool folding = GetParam() == CrcPath::Folding;
        bool inUse = UseFoldedCrc(folding);
        if (folding && !inUse) GTEST_SKIP() << "this processor has no carry-less multiply";
        ASSERT_EQ(inUse, folding);
    }

    void TearDown() override { UseFoldedCrc(true); }

    // Ours and zlib's CRC of `length` bytes, both from zlib's `seed`.
    static testing::AssertionResult Same(const uint8_t* data, size_t length, uint32_t seed) {
        uint32_t ours = ~UpdateCrc(~seed, data, length);
        uint32_t zlibs = (uint32_t)crc32(seed, data, (uInt)length);
        if (ours == zlibs) return testing::AssertionSuccess();
        char text[160];
        snprintf(text, sizeof text, "%08x for zlib's %08x: length %zu, alignment %u, seed %08x", ours,
                 zlibs, length, (unsigned)((uintptr_t)data & 15), seed);
        return testing::AssertionFailure() << text;
    }

    static std::vector<uint8_t> data_;
};

std::vector<uint8_t> CrcTest::data_;

// Lengths around each step of the folding path (the table path below 64
// bytes, four blocks, single blocks, the bytes after the last block), the
// output block of the stub, and one past 64 KiB.
const size_t kEdgeLengths[] = {0,   1,   3,   4,   7,    8,    15,   16,   17,    31,    32,
                               47,  48,  63,  64,  65,   79,   80,   95,   111,   127,   128,
                               129, 143, 191, 192, 255,  256,  257,  1000, 2047,  2048,  2049,
                               4095, 4096, 4111, 65536, 65599, MAX_LENGTH};
const uint32_t kSeeds[] = {0, 0xFFFFFFFFu, 0x12345678u};

TEST_P(CrcTest, EdgeLengthsAtEveryAlignment) {
    for (size_t length : kEdgeLengths)
        for (size_t alignment = 0; alignment <= MAX_ALIGNMENT; alignment++)
            for (uint32_t seed : kSeeds) ASSERT_TRUE(Same(data_.data() + alignment, length, seed));
}

TEST_P(CrcTest, RandomLengthsAndAlignments) {
    std::mt19937 random(7);
    for (int n = 0; n < 2000; n++) {
        size_t length = random() % (MAX_LENGTH + 1);
        if (n % 2) length %= 300;  // many short ones too
        size_t alignment = random() % (MAX_ALIGNMENT + 1);
        ASSERT_TRUE(Same(data_.data() + alignment, length, (uint32_t)random()));
    }
}

// Runs of one byte value: zeros leave only the register to carry the CRC,
// and ones make every step's register term matter.
TEST_P(CrcTest, UniformData) {
    for (uint8_t value : {0x00, 0xFF, 0x80}) {
        std::vector<uint8_t> uniform(MAX_LENGTH, value);
        for (size_t length : kEdgeLengths)
            for (uint32_t seed : kSeeds) ASSERT_TRUE(Same(uniform.data(), length, seed));
    }
}

// The stub takes one CRC over many calls, one per output block: the register
// carried between pieces of any size must give the CRC of the whole.
TEST_P(CrcTest, PiecesGiveTheCrcOfTheWhole) {
    std::mt19937 random(11);
    for (int n = 0; n < 50; n++) {
        size_t length = random() % (MAX_LENGTH + 1);
        uint32_t reg = 0xFFFFFFFFu;
        for (size_t done = 0; done < length;) {
            size_t piece = random() % 3 ? random() % 200 : random() % 5000;
            if (piece > length - done) piece = length - done;
            reg = UpdateCrc(reg, data_.data() + done, piece);
            done += piece;
        }
        ASSERT_EQ(~reg, (uint32_t)crc32(0, data_.data(), (uInt)length)) << "length " << length;
    }
}

TEST_P(CrcTest, ByteStepsAgreeWithBlocks) {
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t i = 0; i < 1000; i++) reg = UpdateCrcByte(reg, data_[i]);
    EXPECT_EQ(reg, UpdateCrc(0xFFFFFFFFu, data_.data(), 1000));
}

INSTANTIATE_TEST_SUITE_P(Paths, CrcTest, testing::Values(CrcPath::Tables, CrcPath::Folding), PathName);

// Folding must not be left out on a processor that has what it needs, or
// the tests above would take the table path twice without a word.
TEST(CrcSelection, FoldsWhereTheProcessorCan) {
    BuildCrcTable();
#if defined(__i386__) || defined(__x86_64__)
    bool capable = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
#else
    bool capable = false;
#endif
    EXPECT_EQ(UseFoldedCrc(true), capable);
    EXPECT_FALSE(UseFoldedCrc(false));
    EXPECT_EQ(UseFoldedCrc(true), capable);
}

}  // namespace
