// The stub CRC, the configuration block and the end-of-archive check, on
// files written by the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "decode/crc32.h"
#include "core/message_table.h"
#include "core/stub_record.h"
#include "startup/self_check.h"
#include "trap_fixture.h"

namespace {

void PutU32(std::vector<BYTE>& data, size_t at, uint32_t v) {
    for (int k = 0; k < 4; k++) data[at + k] = (BYTE)(v >> (8 * k));
}

void SetRecordU32(unsigned offset, uint32_t v) {
    for (int k = 0; k < 4; k++) sfxStubRecord[offset + k] = (BYTE)(v >> (8 * k));
}

uint32_t Crc(const std::vector<BYTE>& data, size_t from) {
    return ~UpdateCrc(0xFFFFFFFFu, data.data() + from, data.size() - from);
}

const BYTE kMagic[8] = {'Q', 'V', 'L', 1, 's', 'f', 'x', 2};

struct StubRecordTest : testing::Test {
    std::string path;

    void SetUp() override {
        BuildCrcTable();
        AssembleSignatures();
        for (unsigned i = RECORD_MAGIC_SIZE; i < RECORD_SIZE; i++) sfxStubRecord[i] = 0;
        // ctest runs each test as a process of its own, side by side: each
        // needs a file of its own.
        path = testing::TempDir() + "stub_record_test-" + std::to_string(getpid()) + ".bin";
        sfx.config.customTitle = (char*)calloc(1, CUSTOM_TITLE_SIZE * UTF8_PER_ANSI_BYTE);
        sfx.config.infoText = (char*)calloc(1, INFO_TEXT_SIZE * UTF8_PER_ANSI_BYTE);
        sfx.config.targetFolder[0] = 0;
        sfx.config.startupMessage = nullptr;
        sfx.config.spanned = false;
    }
    void TearDown() override {
        if (sfx.input.inputFile) _lclose(sfx.input.inputFile);
        sfx.input.inputFile = 0;
        free(sfx.config.customTitle);
        free(sfx.config.infoText);
        if (sfx.config.startupMessage) GlobalFree(sfx.config.startupMessage);
        sfx.config.startupMessage = nullptr;
        remove(path.c_str());
    }

    // Writes `data` as the file under test and opens it as the input.
    void UseFile(const std::vector<BYTE>& data) {
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
        if (sfx.input.inputFile) _lclose(sfx.input.inputFile);
        sfx.input.inputFile = _lopen(path.c_str(), OF_READ);
        ASSERT_GT(sfx.input.inputFile, 0);
    }

    int Verify(const std::vector<BYTE>& data, uint32_t storedCrc) {
        UseFile(data);
        std::string boxes;
        return RunCapturingBoxes(
            [&] { VerifyStubCrc((uint32_t)data.size(), storedCrc, kMagic); }, &boxes);
    }
};

// A prefix with the record's magic at 100 and a second copy at 300.
std::vector<BYTE> PrefixWithTwoMagics() {
    std::vector<BYTE> data(400);
    for (size_t i = 0; i < data.size(); i++) data[i] = (BYTE)(i * 7 + 3);
    memcpy(&data[100], kMagic, 8);
    memcpy(&data[300], kMagic, 8);
    return data;
}

}  // namespace

TEST_F(StubRecordTest, CrcCoversThePrefixWithTheFirstStoredCrcAsZero) {
    std::vector<BYTE> data = PrefixWithTwoMagics();
    std::vector<BYTE> zeroFirst = data, zeroSecond = data;
    PutU32(zeroFirst, 108, 0);
    PutU32(zeroSecond, 308, 0);
    PutU32(data, 108, 0x12345678);  // whatever the stored CRC field holds is ignored
    EXPECT_EQ(Verify(data, Crc(zeroFirst, 0)), 0);
    EXPECT_EQ(Verify(data, Crc(zeroSecond, 0)), TRAP_FAILED);

    std::vector<BYTE> damaged = data;
    damaged[399] ^= 1;
    EXPECT_EQ(Verify(damaged, Crc(zeroFirst, 0)), TRAP_FAILED);
    EXPECT_EQ(Verify(std::vector<BYTE>(400, 0), 0x1234), TRAP_FAILED);  // no magic
}

TEST_F(StubRecordTest, CrcAfterHeadersSkipsThePeHeaders) {
    SetRecordU32(RECORD_FLAGS, SFX_FLAG_CRC_AFTER_HEADERS);
    std::vector<BYTE> data(800, 0x55);
    data[0] = 'M';
    data[1] = 'Z';
    PutU32(data, 60, 64);
    memcpy(&data[64], "PE\0\0", 4);
    memcpy(&data[600], kMagic, 8);
    PutU32(data, 608, 0);
    uint32_t crc = Crc(data, 64 + 248);

    EXPECT_EQ(Verify(data, crc), 0);
    std::vector<BYTE> inHeaders = data;
    inHeaders[64 + 247] ^= 1;
    EXPECT_EQ(Verify(inHeaders, crc), 0);
    std::vector<BYTE> afterHeaders = data;
    afterHeaders[64 + 248] ^= 1;
    EXPECT_EQ(Verify(afterHeaders, crc), TRAP_FAILED);

    // A PE header offset that points outside the prefix is refused, not followed.
    std::vector<BYTE> wild = data;
    PutU32(wild, 60, 0x7FFFFF00);
    EXPECT_EQ(Verify(wild, crc), TRAP_FAILED);
}

TEST_F(StubRecordTest, ConfigurationStrings) {
    static const std::string kLongTitle(64, 'T');
    struct Case {
        const char* name;
        std::string block;
        uint32_t flags;
        const char* folder;
        const char* message;  // nullptr: no start-up message
        const char* title;
        const char* info;
    } cases[] = {
        {"all five", std::string("C:\\Out\0skipped\0Hello\0Title\0Info", 32), SFX_FLAG_HAS_TITLE,
         "C:\\Out", "Hello", "Title", "Info"},
        {"title without its flag", std::string("F\0\0M\0Ignored\0Info\0", 18), 0, "F", "M", "",
         "Info"},
        {"empty message", std::string("\0\0\0\0I\0", 6), 0, "", nullptr, "", "I"},
        {"missing terminators", std::string("only a folder"), 0, "only a folder", nullptr, "",
         ""},
        {"over-long title is cut", std::string("\0\0\0", 3) + std::string(100, 'T') + '\0',
         SFX_FLAG_HAS_TITLE, "", nullptr, kLongTitle.c_str(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> data(64, 0);
        data.insert(data.end(), c.block.begin(), c.block.end());
        SetRecordU32(RECORD_CONFIG_OFFSET, 64);
        SetRecordU32(RECORD_ARCHIVE_OFFSET, (uint32_t)data.size());
        SetRecordU32(RECORD_FLAGS, c.flags);
        memset(sfx.config.customTitle, 0, CUSTOM_TITLE_SIZE * UTF8_PER_ANSI_BYTE);
        UseFile(data);
        ASSERT_EQ(RunUnderTrap([] { ReadConfigBlock(); }), 0);
        EXPECT_STREQ(sfx.config.targetFolder, c.folder);
        EXPECT_STREQ(sfx.config.customTitle, c.title);
        EXPECT_STREQ(sfx.config.infoText, c.info);
        if (c.message) {
            ASSERT_NE(sfx.config.startupMessage, nullptr);
            EXPECT_STREQ(sfx.config.startupMessage, c.message);
        } else {
            EXPECT_EQ(sfx.config.startupMessage, nullptr);
        }
        if (sfx.config.startupMessage) GlobalFree(sfx.config.startupMessage);
        sfx.config.startupMessage = nullptr;
    }
}

TEST_F(StubRecordTest, ConfigurationBlockOutOfBoundsIsRefused) {
    std::vector<BYTE> data(2000, 'x');
    UseFile(data);
    std::string boxes;
    SetRecordU32(RECORD_CONFIG_OFFSET, 100);
    SetRecordU32(RECORD_ARCHIVE_OFFSET, 100 + 1257);  // one byte over the limit
    EXPECT_EQ(RunCapturingBoxes([] { ReadConfigBlock(); }, &boxes), TRAP_FAILED);
    SetRecordU32(RECORD_ARCHIVE_OFFSET, 5000);  // beyond the end of the file
    EXPECT_EQ(RunCapturingBoxes([] { ReadConfigBlock(); }, &boxes), TRAP_FAILED);
    EXPECT_NE(boxes.find("header corrupt"), std::string::npos);
}
