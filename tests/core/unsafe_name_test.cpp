// Entry names that would write outside the Unzip-to folder or to a device
// are refused; every other name is left to the usual path rules.
#include <gtest/gtest.h>

#include <string>

#include "message_table_fixture.h"
#include "archive/entry_name.h"
#include "output/output_paths.h"

TEST(UnsafeName, RefusedAndAllowedNames) {
    EnsureMessageTable();
    ReserveNameRoom(0);
    struct Case {
        const char* name;
        bool refused;
    } cases[] = {
        {"docs/readme.txt", false},
        {"/docs/readme.txt", false},  // one leading separator is dropped
        {"a/./b.txt", false},
        {"a..b/c..txt", false},
        {"console.txt", false},
        {"com10", false},
        {"conin.txt", false},
        {"folder/", false},
        {"../evil.txt", true},
        {"a/../../evil.txt", true},
        {"a\\..\\evil.txt", true},
        {"a/../", true},
        {"//server/share", true},
        {"\\\\evil", true},
        {"C:evil.txt", true},
        {"C:\\evil.txt", true},
        {"file.txt:stream", true},
        {"CON", true},
        {"dir/nul.txt", true},
        {"com1", true},
        {"LPT9.log", true},
        {"lpt0.log", true},
        {"conout$", true},
        {"aux .txt", true},
        // What the walker hands over is UTF-8: superscript one, two and
        // three are two bytes each there, and Windows takes them for a
        // port's number.
        {"COM\xC2\xB9", true},
        {"COM\xC2\xB9.txt", true},
        {"lpt\xC2\xB3.log", true},
        {"sub/com\xC2\xB2.txt", true},
        {"Lpt\xC2\xB2 .txt", true},
        {"COM\xC2\xB9\xC2\xB9.txt", false},
        {"COM\xE2\x81\xB4.txt", false},  // superscript four is no port's number
        {"COM\xC2\xB4.txt", false},       // nor is the acute accent, U+00B4
        {"LPT\xC2\xB9x.txt", false},
        // Trailing dots and blanks go, and so does any extension.
        {"CON.", true},
        {"prn  ", true},
        {"Nul.tar.gz", true},
        {"CONIN$.txt", true},
        {"a/conout$ . log/b", true},
        {"COM.txt", false},
        {"a/.../b", true},
        {"", true},
        {"/", true},
        // Characters Windows does not allow in a file name; "*" and "?"
        // would also match other files in a search.
        {"a*.txt", true},
        {"sub/what?.txt", true},
        {"a<b", true},
        {"a>b", true},
        {"say\"hi\".txt", true},
        {"pipe|x", true},
        {"tab\tname", true},
        {"line\nbreak", true},
        {"\x1b[31mred", true},
        {"\x7f.txt", false},  // DEL is a valid file name character
        {"na\xC3\xAFve caf\xC3\xA9.txt", false},
        {"#[]{}$%&'()+,;=@^`~!", false},
    };
    for (const Case& c : cases) {
        lstrcpyA(sfx.names.entryName, c.name);
        std::string boxes;
        int code = RunCapturingBoxes([] { RefuseUnsafeName(); }, &boxes);
        EXPECT_EQ(code != 0, c.refused) << c.name;
        if (c.refused) {
            EXPECT_NE(boxes.find("Unsafe file name in Zip file: "), std::string::npos);
        }
    }
}

// The refusal names the entry with its control characters spelled out, so
// that they can neither hide in the box nor drive a terminal; a long name is
// cut to fit the message.
TEST(UnsafeName, MessageSpellsOutControlCharacters) {
    EnsureMessageTable();
    ReserveNameRoom(0);
    std::string longShown;
    for (int i = 0; i < 74; i++) longShown += "\\x01";
    struct Case {
        std::string name;
        std::string shown;
    } cases[] = {
        {"\x1b[2J\rok\x7f", "\\x1b[2J\\x0dok\\x7f"},
        {"a|b", "a|b"},
        {std::string(200, '\x01'), longShown + "..."},
    };
    for (const Case& c : cases) {
        lstrcpyA(sfx.names.entryName, c.name.c_str());
        std::string boxes;
        EXPECT_NE(RunCapturingBoxes([] { RefuseUnsafeName(); }, &boxes), 0);
        EXPECT_EQ(std::string(sfx.report.messageBuffer),
                  "Unsafe file name in Zip file: " + c.shown +
                      "\nFiles are only unzipped inside the chosen folder, and never to a device.");
    }
}

// A path that messages name is shown whole while it fits them, else cut at
// a character boundary with "...", so that the longest message naming it
// stays within what wsprintfA writes.
TEST(ShownName, LongPathsCutAtACharacter) {
    struct Case {
        const char* what;
        std::string unit;  // repeated to make the path
        int count;
        bool cut;
    } cases[] = {
        {"short", "C:\\dir\\", 10, false},
        {"ASCII", "a", 2000, true},
        {"two-byte", "\xC3\xA9", 1000, true},
        {"three-byte", "\xE6\x97\xA5", 1000, true},
        {"four-byte", "\xF0\x9F\x98\x80", 1000, true},
        {"a mix cut on its second byte", "ab\xF0\x9F\x98\x80", 500, true},
    };
    for (const Case& c : cases) {
        std::string path;
        for (int i = 0; i < c.count; i++) path += c.unit;
        std::string shown = ShownName(path.c_str());
        if (!c.cut) {
            EXPECT_EQ(shown, path) << c.what;
            continue;
        }
        ASSERT_GE(shown.size(), 3u) << c.what;
        EXPECT_EQ(shown.substr(shown.size() - 3), "...") << c.what;
        std::string kept = shown.substr(0, shown.size() - 3);
        EXPECT_EQ(path.compare(0, kept.size(), kept), 0) << c.what;
        EXPECT_TRUE(IsStrictUtf8((const BYTE*)kept.data(), (unsigned)kept.size())) << c.what;
        EXPECT_GT(kept.size(), 700u) << c.what;
        EXPECT_LT(shown.size(), (size_t)PATH_BUFFER_SIZE) << c.what;
    }
}
