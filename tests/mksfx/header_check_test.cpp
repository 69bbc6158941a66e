// The header check and the stub CRC's start, on images built here byte by
// byte. The stub runs the same code over its own first 4096 bytes.
#include "core/header_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "decode/crc32.h"

namespace {

const uint32_t PE = 0x80;
const uint32_t SECTIONS = 2;
const uint32_t TABLE_END = PE + 24 + 224 + SECTIONS * 40;
const uint32_t CHECKSUM = PE + 88;
const uint32_t CERTIFICATE_ENTRY = PE + 152;

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}

// A PE32 image with two section headers; every other byte is non-zero noise.
std::vector<uint8_t> PeImage(uint32_t pe = PE, size_t size = 1024) {
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; i++) b[i] = (uint8_t)(i * 7 + 1);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 60, pe);
    std::memcpy(&b[pe], "PE\0\0", 4);
    b[pe + 6] = SECTIONS;
    b[pe + 7] = 0;
    b[pe + 20] = 224;
    b[pe + 21] = 0;
    return b;
}

class HeaderCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BuildCrcTable(); }
};

// Every byte up to the end of the section table counts, except the checksum
// and the certificate-table entry; nothing behind the table counts.
TEST_F(HeaderCheck, PeCoversHeadersUpToSectionTableEnd) {
    std::vector<uint8_t> image = PeImage();
    uint32_t good = ComputeHeaderCheck(image.data(), image.size());
    ASSERT_NE(good, 0u);
    for (size_t at = 0; at < image.size(); at++) {
        bool masked = (at >= CHECKSUM && at < CHECKSUM + 4) ||
                      (at >= CERTIFICATE_ENTRY && at < CERTIFICATE_ENTRY + 8);
        bool counts = at < TABLE_END && !masked;
        image[at] ^= 0x01;
        EXPECT_EQ(ComputeHeaderCheck(image.data(), image.size()) != good, counts) << "byte " << at;
        image[at] ^= 0x01;
    }
}

TEST_F(HeaderCheck, ZeroWhenHeadersDoNotFit) {
    std::vector<uint8_t> image = PeImage();
    EXPECT_NE(ComputeHeaderCheck(image.data(), TABLE_END), 0u);
    EXPECT_EQ(ComputeHeaderCheck(image.data(), TABLE_END - 1), 0u);
    // Only the first HEADER_CHECK_SPAN bytes are read, however many exist.
    std::vector<uint8_t> late = PeImage(HEADER_CHECK_SPAN - 200, 2 * HEADER_CHECK_SPAN);
    EXPECT_EQ(ComputeHeaderCheck(late.data(), late.size()), 0u);
}

TEST_F(HeaderCheck, OtherImagesCoverFirst64Bytes) {
    std::vector<uint8_t> image(256, 0x5A);
    std::memcpy(image.data(), "\x7f" "ELF", 4);
    uint32_t good = ComputeHeaderCheck(image.data(), image.size());
    ASSERT_NE(good, 0u);
    image[63] ^= 1;
    EXPECT_NE(ComputeHeaderCheck(image.data(), image.size()), good);
    image[63] ^= 1;
    image[64] ^= 1;
    EXPECT_EQ(ComputeHeaderCheck(image.data(), image.size()), good);
    EXPECT_EQ(ComputeHeaderCheck(image.data(), 63), 0u);
}

TEST_F(HeaderCheck, CrcStartsBehindPeOptionalHeader) {
    std::vector<uint8_t> image = PeImage();
    EXPECT_EQ(CrcStartAfterHeaders(image.data(), image.size()), PE + 248);
    EXPECT_EQ(CrcStartAfterHeaders(image.data(), PE + 247), 0u);
    image[PE + 1] = 'X';  // no PE signature
    EXPECT_EQ(CrcStartAfterHeaders(image.data(), image.size()), 0u);
    std::vector<uint8_t> elf(512, 0);
    EXPECT_EQ(CrcStartAfterHeaders(elf.data(), elf.size()), 0u);
}

}  // namespace
