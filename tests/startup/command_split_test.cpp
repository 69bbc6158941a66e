// Splitting the raw command line into program name and argument string.
#include <gtest/gtest.h>

#include <string>

#include "startup/startup.h"

TEST(CommandSplit, ArgumentStringFollowsTheProgramName) {
    struct Case {
        const char* commandLine;
        const char* arguments;
    } cases[] = {
        {"\"C:\\My Files\\setup.exe\" -info", " -info"},
        {"\"C:\\My Files\\setup.exe\"", ""},
        {"\"unterminated name", ""},
        {"setup.exe /auto C:\\x", "/auto C:\\x"},
        {"setup.exe  two blanks", " two blanks"},
        {"setup.exe", ""},
        {"\"\" after empty quotes", " after empty quotes"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string line = c.commandLine;
        EXPECT_STREQ(SplitCommandLine(&line[0]), c.arguments) << c.commandLine;
    }
}
