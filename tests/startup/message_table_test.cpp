// The packed message table and the password dialog template unpack into
// the texts and templates the program shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/inflate.h"
#include "output/output_sink.h"
#include "startup/message_table.h"
#include "trap_fixture.h"

namespace {

struct MessageTableTest : testing::Test {
    void SetUp() override {
        sfx.window = (BYTE*)calloc(1, WINDOW_ALLOCATION);
        sfx.messageBuffer = (char*)calloc(1, MESSAGE_BUFFER_SIZE);
    }
    void TearDown() override {
        free(sfx.window);
        free(sfx.messageBuffer);
        if (sfx.messageTable) GlobalFree(sfx.messageTable);
        sfx.window = nullptr;
        sfx.messageBuffer = sfx.messageTable = nullptr;
    }
};

uint16_t U16(const char* p) { return (uint16_t)((uint8_t)p[0] | (uint8_t)p[1] << 8); }
uint32_t U32(const char* p) { return U16(p) | (uint32_t)U16(p + 2) << 16; }

// The dialog title of a classic template without menu and class: the UTF-16
// string right after the 22 fixed bytes.
std::string TemplateTitle(const char* dialog) {
    std::string title;
    for (const char* p = dialog + 22; U16(p); p += 2) title += (char)U16(p);
    return title;
}

}  // namespace

TEST_F(MessageTableTest, UnpacksTextsAndTheMainDialog) {
    ASSERT_EQ(RunUnderTrap([] { UnpackMessageTable(); }), 0);
    EXPECT_STREQ(GetMessageText(MSG_UNZIP_ABORTED), "Unzip Aborted");
    EXPECT_STREQ(GetMessageText(MSG_AUTO), "AUTO");
    EXPECT_STREQ(GetMessageText(MSG_NOAUTO), "NOAUTO");
    EXPECT_STREQ(GetMessageText(MSG_CANT_CREATE_FOLDER),
                 "Could not create \"%s\" - unzip operation cancelled.");
    EXPECT_STREQ(GetMessageText(MSG_INCOMPLETE),
                 "This is an incomplete self-extractor;\nplease re-create the file and try again.");
    EXPECT_STREQ(GetMessageText(MSG_INVALID_DRIVE),
                 "Drive %s is not a valid drive, unzip operation cancelled.");

    // The texts end with the last message's terminator; the template follows.
    unsigned textSize = kMessageOffsets[MSG_COUNT];
    EXPECT_EQ(sfx.messageTable[textSize - 1], 0);
    EXPECT_EQ(textSize + MAIN_DIALOG_COPY_SIZE <= MESSAGE_BLOCK_SIZE, true);
    const char* dialog = GetMessageText(MSG_MAIN_DIALOG);
    EXPECT_EQ(U32(dialog), 0x90C800C4u);
    EXPECT_EQ(U16(dialog + 8), 14);                          // controls
    EXPECT_EQ(U16(dialog + 14), 230);                        // width
    EXPECT_EQ(TemplateTitle(dialog), "");
    EXPECT_EQ(std::vector<char>(dialog + 638, dialog + 646), std::vector<char>(8, 0));
}

TEST_F(MessageTableTest, UnpacksThePasswordDialog) {
    std::vector<BYTE> block(PASSWORD_DIALOG_BLOCK_SIZE);
    sfx.inputNext = kPackedPasswordDialog;
    sfx.inputCount = (int)kPackedPasswordDialogLength;
    BeginMemoryOutput(block.data(), (unsigned)block.size());
    EXPECT_EQ(InflateStream(), INFLATE_OK);
    EXPECT_EQ(sfx.outputPointer - block.data(), 410);
    EndMemoryOutput();
    const char* dialog = (const char*)block.data();
    EXPECT_EQ(U32(dialog), 0x90C800C4u);
    EXPECT_EQ(U16(dialog + 8), 4);
    EXPECT_EQ(TemplateTitle(dialog), "Arcova Self-Extractor - Password");
}
