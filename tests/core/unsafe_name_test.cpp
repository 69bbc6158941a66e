// Entry names that would write outside the Unzip-to folder or to a device
// are refused; every other name is left to the usual path rules.
#include <gtest/gtest.h>

#include "message_table_fixture.h"
#include "output/output_paths.h"

TEST(UnsafeName, RefusedAndAllowedNames) {
    EnsureMessageTable();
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
        {"COM\xB9", true},
        {"conout$", true},
        {"aux .txt", true},
        {"a/.../b", true},
        {"", true},
        {"/", true},
    };
    for (const Case& c : cases) {
        lstrcpyA(sfx.entryName, c.name);
        std::string boxes;
        int code = RunCapturingBoxes([] { RefuseUnsafeName(); }, &boxes);
        EXPECT_EQ(code != 0, c.refused) << c.name;
        if (c.refused) {
            EXPECT_NE(boxes.find("Unsafe file name in Zip file: "), std::string::npos);
        }
    }
}
