// The path functions over ANSI text.
#include <gtest/gtest.h>

#include <string>

#include "core/path_text.h"

TEST(PathText, StripTrailingSeparator) {
    struct Case {
        const char* path;
        const char* after;
    } cases[] = {
        {"C:\\Temp\\", "C:\\Temp"}, {"C:\\", "C:\\"},           {"\\", "\\"},
        {"Temp/", "Temp"},          {"\\\\srv\\", "\\\\srv"},    {"\\\\", "\\\\"},
        {"C:", "C:"},               {"", ""},                    {"a\\b", "a\\b"},
    };
    for (const Case& c : cases) {
        char path[64];
        lstrcpyA(path, c.path);
        EXPECT_EQ(StripTrailingSeparator(path), std::string(c.path) != c.after) << c.path;
        EXPECT_STREQ(path, c.after) << c.path;
    }
}

TEST(PathText, FileNameAndSeparators) {
    EXPECT_STREQ(FileNamePart("C:\\Out\\docs/readme.txt"), "readme.txt");
    EXPECT_STREQ(FileNamePart("readme.txt"), "readme.txt");
    EXPECT_STREQ(FileNamePart("docs\\"), "");
    char empty[4] = "";
    AppendSeparator(empty);
    EXPECT_STREQ(empty, "\\");
    char folder[16] = "C:\\Out/";
    AppendSeparator(folder);
    EXPECT_STREQ(folder, "C:\\Out/");
    EXPECT_EQ(LastChar(empty + 1), nullptr);
}
