// The packed texts and dialog templates: every message the program shows
// unpacks to a text that takes the arguments the code passes, and both
// dialog templates unpack into templates the dialog manager can read, with
// every control the dialog code addresses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode/code_tables.h"
#include "decode/inflate_memory.h"
#include "core/message_table.h"
#include "trap_fixture.h"

namespace {

struct MessageTableTest : testing::Test {
    void SetUp() override {
        sfx.decoder.window = (BYTE*)calloc(1, DECODE_AREA_ALLOCATION);
        sfx.decoder.decodeTables = (InflateTables*)calloc(1, sizeof(InflateTables));
        sfx.report.messageBuffer = (char*)calloc(1, MESSAGE_BUFFER_SIZE);
    }
    void TearDown() override {
        free(sfx.decoder.window);
        free(sfx.decoder.decodeTables);
        free(sfx.report.messageBuffer);
        if (sfx.report.messageTable) GlobalFree(sfx.report.messageTable);
        sfx.decoder.window = nullptr;
        sfx.decoder.decodeTables = nullptr;
        sfx.report.messageBuffer = sfx.report.messageTable = nullptr;
    }
};

// The conversions of a printf-style text, in order ("s", "d", "lx", ...).
std::vector<std::string> Conversions(const char* text) {
    std::vector<std::string> found;
    for (const char* p = text; *p; p++) {
        if (*p != '%') continue;
        if (*++p == '%') continue;
        while (*p == '-' || *p == '0' || (*p >= '1' && *p <= '9')) p++;
        std::string conversion;
        if (*p == 'l') conversion += *p++;
        if (*p) conversion += *p;
        found.push_back(conversion);
        if (!*p) break;
    }
    return found;
}

// Reads a classic dialog template (DLGTEMPLATE and its DLGITEMTEMPLATEs) the
// way the dialog manager does, never past `size` bytes.
struct Control {
    unsigned id = 0;
    uint32_t style = 0;
    std::string windowClass;  // "button", "edit", "static", ... or the registered name
};

struct Template {
    bool readable = false;
    size_t size = 0;  // bytes up to the end of the last control
    std::string title;
    std::vector<Control> controls;
};

class TemplateReader {
public:
    TemplateReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    Template Read() {
        Template t;
        uint32_t style = U32();
        U32();  // extended style
        unsigned count = U16();
        for (int i = 0; i < 4; i++) U16();  // position and size
        NameOrOrdinal();                    // menu
        NameOrOrdinal();                    // class
        t.title = Text();
        if (style & DS_SETFONT) {
            U16();
            Text();
        }
        for (unsigned i = 0; i < count && ok_; i++) {
            at_ = (at_ + 3) & ~(size_t)3;
            Control c;
            c.style = U32();
            U32();
            for (int k = 0; k < 4; k++) U16();
            c.id = U16();
            c.windowClass = NameOrOrdinal();
            NameOrOrdinal();  // text
            at_ += U16();     // creation data
            t.controls.push_back(c);
        }
        t.readable = ok_ && at_ <= size_;
        t.size = at_;
        return t;
    }

private:
    enum : uint32_t { DS_SETFONT = 0x40 };

    unsigned U16() {
        if (at_ + 2 > size_) {
            ok_ = false;
            return 0;
        }
        unsigned v = data_[at_] | data_[at_ + 1] << 8;
        at_ += 2;
        return v;
    }
    uint32_t U32() {
        uint32_t low = U16();
        return low | (uint32_t)U16() << 16;
    }
    std::string Text() {
        std::string s;
        for (unsigned c = U16(); c && ok_; c = U16()) s += c < 0x80 ? (char)c : '?';
        return s;
    }
    // A string, or 0xFFFF and an ordinal: the predefined classes by name.
    std::string NameOrOrdinal() {
        if (at_ + 2 <= size_ && data_[at_] == 0xFF && data_[at_ + 1] == 0xFF) {
            at_ += 2;
            switch (unsigned ordinal = U16()) {
            case 0x80: return "button";
            case 0x81: return "edit";
            case 0x82: return "static";
            default: return "#" + std::to_string(ordinal);
            }
        }
        return Text();
    }

    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};

const Control* FindControl(const Template& t, unsigned id) {
    for (const Control& c : t.controls) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

std::string Lower(std::string s) {
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
}

struct ExpectedControl {
    unsigned id;
    const char* windowClass;
    const char* role;
};

void ExpectControls(const Template& t, const std::vector<ExpectedControl>& expected) {
    for (const ExpectedControl& e : expected) {
        SCOPED_TRACE(e.role);
        const Control* c = FindControl(t, e.id);
        ASSERT_NE(c, nullptr) << "no control " << e.id;
        EXPECT_EQ(Lower(c->windowClass), Lower(e.windowClass));
    }
}

enum : uint32_t { BS_TYPE_MASK = 0xF, BS_AUTOCHECKBOX_STYLE = 3, ES_PASSWORD_STYLE = 0x20 };

}  // namespace

// Every message the code shows or formats, with the conversions of the
// arguments it passes (none: the text is shown as it is).
TEST_F(MessageTableTest, EveryMessageHasTextForItsArguments) {
    ASSERT_TRUE(UnpackMessageTable());
    struct {
        MessageNumber number;
        std::vector<std::string> conversions;
    } const cases[] = {
        {MSG_INCOMPLETE, {}},          {MSG_INSERT_DISK, {"d", "s"}},
        {MSG_INSERT_LAST_DISK, {"s"}}, {MSG_WRONG_LABEL, {"d"}},
        {MSG_NO_PASSWORD, {}},         {MSG_BAD_PASSWORD, {}},
        {MSG_USAGE, {}},               {MSG_TESTED_COUNT, {"d"}},
        {MSG_SETUP, {}},               {MSG_TESTING, {}},
        {MSG_NEEDS_WINDOWS, {}},       {MSG_UNKNOWN_SWITCH, {"s"}},
        {MSG_PROGRAM_MISSING, {"s"}},  {MSG_CANT_RUN, {"s"}},
        {MSG_RUNNING, {}},             {MSG_FOLDER_LEFT, {"s"}},
        {MSG_UNZIPPING_TO, {}},
        {MSG_ABORT_QUESTION, {}},      {MSG_UNZIP_ABORTED, {}},
        {MSG_OVERWRITE_QUESTION, {"s"}}, {MSG_NO_FOLDER, {}},
        {MSG_UNZIPPED_COUNT, {"d"}},   {MSG_INSTRUCTION, {"s"}},
        {MSG_ARCHIVER_MISSING, {}},    {MSG_CANT_CREATE_FILE, {"s"}},
        {MSG_UNSUPPORTED_METHOD, {}},  {MSG_BAD_CRC, {"s", "lx", "lx"}},
        {MSG_INVALID_HEADER, {}},      {MSG_CANT_CREATE_FOLDER, {"s"}},
        {MSG_UNZIPPING, {"s"}},        {MSG_ERROR_WRITING, {"s"}},
        {MSG_ERROR_READING, {"s"}},    {MSG_IO_ERROR, {}},
        {MSG_HELP, {"s"}},             {MSG_ARCHIVE_DAMAGED, {}},
        {MSG_ABOUT, {}},               {MSG_INVALID_DRIVE, {"s"}},
        {MSG_UNZIP_TO_FOLDER, {}},     {MSG_TEMP, {}},
        {MSG_NAME_TOO_LONG, {}},       {MSG_THIS_FILE, {}},
        {MSG_UNSAFE_NAME, {"s"}},      {MSG_LICENCE_UNANSWERED, {}},
    };
    unsigned textSize = (unsigned)(GetMessageText(MSG_COUNT) - GetMessageText(0));
    for (const auto& c : cases) {
        SCOPED_TRACE("message " + std::to_string(c.number));
        unsigned offset = (unsigned)(GetMessageText(c.number) - GetMessageText(0));
        ASSERT_LT(offset, textSize);
        const char* text = GetMessageText(c.number);
        EXPECT_GT(strlen(text), 0u);
        EXPECT_LE(offset + strlen(text), textSize - 1);
        EXPECT_EQ(Conversions(text), c.conversions) << text;
    }
}

// The main dialog is made from the template behind the texts, of which
// MAIN_DIALOG_COPY_SIZE bytes are copied.
TEST_F(MessageTableTest, MainDialogTemplateHasItsControls) {
    ASSERT_TRUE(UnpackMessageTable());
    ASSERT_LE((unsigned)(GetMessageText(MSG_COUNT) - GetMessageText(0)) + MAIN_DIALOG_COPY_SIZE, MESSAGE_BLOCK_SIZE);
    Template t = TemplateReader((const uint8_t*)GetMessageText(MSG_MAIN_DIALOG), MAIN_DIALOG_COPY_SIZE).Read();
    ASSERT_TRUE(t.readable) << "the template runs past the bytes copied";
    ExpectControls(t, {
                          {IDOK, "button", "Unzip"},
                          {IDCANCEL, "button", "Close"},
                          {101, "static", "instruction"},
                          {102, "button", "overwrite check box"},
                          {104, "button", "Help"},
                          {106, "edit", "folder"},
                          {109, "static", "status line"},
                          {111, "button", "hidden check box"},
                          {112, "button", "About"},
                          {113, "button", "run the archiver"},
                          {115, "button", "Browse"},
                          {201, "Meter", "progress (METER_CONTROL_ID)"},
                      });
    const Control* overwrite = FindControl(t, 102);
    ASSERT_NE(overwrite, nullptr);
    EXPECT_EQ(overwrite->style & BS_TYPE_MASK, BS_AUTOCHECKBOX_STYLE);  // checks itself when clicked
}

// The licence dialog is made from its template where it lies in the
// unpacked table: four-byte aligned, whole inside the block, read-only.
TEST_F(MessageTableTest, LicenceDialogTemplateHasItsControls) {
    ASSERT_TRUE(UnpackMessageTable());
    EXPECT_EQ(LICENCE_DIALOG_OFFSET % 4, 0u);
    EXPECT_GE((const char*)sfx.report.messageTable + LICENCE_DIALOG_OFFSET, GetMessageText(MSG_MAIN_DIALOG));
    ASSERT_LE(LICENCE_DIALOG_OFFSET + LICENCE_DIALOG_SIZE, MESSAGE_BLOCK_SIZE - 2);
    Template t = TemplateReader((const uint8_t*)sfx.report.messageTable + LICENCE_DIALOG_OFFSET,
                                LICENCE_DIALOG_SIZE).Read();
    ASSERT_TRUE(t.readable) << "the template runs past its " << LICENCE_DIALOG_SIZE << " bytes";
    EXPECT_EQ(t.title, "Licence Agreement");
    ExpectControls(t, {
                          {IDOK, "button", "I accept"},
                          {IDCANCEL, "button", "Decline"},
                          {602, "edit", "licence text"},
                      });
    const Control* text = FindControl(t, 602);
    ASSERT_NE(text, nullptr);
    const uint32_t multiLine = 0x4, readOnly = 0x800, verticalScroll = 0x200000;
    EXPECT_EQ(text->style & (multiLine | readOnly | verticalScroll), multiLine | readOnly | verticalScroll);
}

TEST_F(MessageTableTest, PasswordDialogTemplateHasItsControls) {
    // A block one byte larger than the program's shows how much there is.
    std::vector<BYTE> block(PASSWORD_DIALOG_BLOCK_SIZE + 1, 0xEE);
    ASSERT_EQ(InflateToMemory(kPackedPasswordDialog, kPackedPasswordDialogLength, block.data(), block.size(),
                              sfx.decoder.window, DECODE_AREA_SIZE, sfx.decoder.decodeTables),
              INFLATE_OK);
    size_t unpacked = block.size();
    while (unpacked > 0 && block[unpacked - 1] == 0xEE) unpacked--;
    ASSERT_LE(unpacked, (size_t)PASSWORD_DIALOG_BLOCK_SIZE);
    Template t = TemplateReader(block.data(), unpacked).Read();
    ASSERT_TRUE(t.readable) << "the template runs past the " << unpacked << " bytes unpacked";
    EXPECT_FALSE(t.title.empty());
    ExpectControls(t, {
                          {IDOK, "button", "OK"},
                          {IDCANCEL, "button", "Cancel"},
                          {402, "edit", "password"},
                      });
    const Control* field = FindControl(t, 402);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->style & ES_PASSWORD_STYLE) << "the password would be shown as typed";
}
