// The AUTO and NOAUTO options of the command line.
#include <gtest/gtest.h>

#include <string>

#include "message_table_fixture.h"
#include "startup/command_line.h"

TEST(CommandLine, AutoAndNoauto) {
    EnsureMessageTable();
    struct Case {
        const char* arguments;
        bool autoBefore;
        bool autoAfter;
        const char* folder;  // the folder afterwards ("cfg" when unchanged)
    } cases[] = {
        {" /auto", false, true, "cfg"},
        {" -AUTO", false, true, "cfg"},
        {" /Auto   ", false, true, "cfg"},
        {" /NOAUTO", true, false, "cfg"},
        {" /noauto C:\\x", true, false, "cfg"},
        {" /autoX", false, true, "X"},
        {" /auto \"C:\\My Files\\Out\" more", false, true, "C:\\My Files\\Out"},
        {" /auto C:\\My Files\\Out", false, true, "C:\\My Files\\Out"},
        {" /aut", false, false, "cfg"},
        {" x-auto", false, true, "cfg"},
        {" /other /auto", true, true, "cfg"},
        {" /other /auto", false, false, "cfg"},
        {"", true, true, "cfg"},
    };
    for (const Case& c : cases) {
        std::string arguments = c.arguments;
        sfx.autoMode = c.autoBefore;
        lstrcpyA(sfx.targetFolder, "cfg");
        ApplyCommandLine(&arguments[0]);
        EXPECT_EQ(sfx.autoMode, c.autoAfter) << c.arguments;
        EXPECT_STREQ(sfx.targetFolder, c.folder) << c.arguments;
    }
}
