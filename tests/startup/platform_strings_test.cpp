// The native stand-ins for the Win32 text calls that the core relies on.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/posix/posix_layer.h"
#include "platform/shell_paths.h"
#include "platform/win32_api.h"

TEST(PlatformStrings, FormatsLikeWsprintf) {
    struct Case {
        const char* expected;
        const char* format;
        int a, b, c;
    } cases[] = {
        {"Bad CRC 00000abc (should be deadbeef)", "Bad CRC %08lx (should be %08lx)", 0xABC,
         (int)0xDEADBEEF, 0},
        {"-5 of 4294967291", "%d of %u", -5, -5, 0},
        {"[   42][42   ][-0042]", "[%5d][%-5d][%05d]", 42, 42, -42},
        {"100% FF", "100%% %X", 255, 0, 0},
    };
    for (const Case& c : cases) {
        char out[1100];
        wsprintfA(out, c.format, c.a, c.b, c.c);
        EXPECT_STREQ(out, c.expected) << c.format;
    }
    char out[1100];
    EXPECT_EQ(wsprintfA(out, "%s - %s", "Arcova Self-Extractor", "x.exe"), 29);
    EXPECT_STREQ(out, "Arcova Self-Extractor - x.exe");
}

TEST(PlatformStrings, PathsMapBetweenWindowsAndPosixForms) {
    struct Case {
        const char* windows;
        const char* posix;  // nullptr: not reachable
    } cases[] = {
        {"Z:\\tmp\\a b\\file.txt", "/tmp/a b/file.txt"},
        {"z:/tmp/x", "/tmp/x"},
        {"dir\\sub\\f", "dir/sub/f"},
        {"\\rooted", "/rooted"},
        {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},  // UTF-8 on both sides
        {"C:\\Windows", nullptr},
    };
    for (const Case& c : cases) {
        char out[256];
        bool mapped = ToPosixPath(c.windows, out, sizeof out);
        EXPECT_EQ(mapped, c.posix != nullptr) << c.windows;
        if (mapped && c.posix) {
            EXPECT_STREQ(out, c.posix);
        }
    }
    char back[256];
    ToWindowsPath("/tmp/caf\xC3\xA9/x", back, sizeof back);
    EXPECT_STREQ(back, "Z:\\tmp\\caf\xC3\xA9\\x");
}

TEST(PlatformStrings, FoldersAsTheShellWritesThem) {
    char cwd[1024];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    setenv("HOME", "/home/tester", 1);
    std::string here = std::string("Z:") + cwd;
    for (char& c : here) c = c == '/' ? '\\' : c;
    struct Case {
        const char* typed;
        std::string windows;
    } cases[] = {
        {"/tmp/out", "Z:\\tmp\\out"},
        {"/tmp//out/./", "Z:\\tmp\\out"},
        {"/", "Z:\\"},
        {"out", here + "\\out"},
        {"./out", here + "\\out"},
        {".", here},
        {"../up", here + "\\..\\up"},  // ".." is the system's to resolve
        {"~", "Z:\\home\\tester"},
        {"~/x y", "Z:\\home\\tester\\x y"},
        {"~nobody-at-all/x", here + "\\~nobody-at-all\\x"},  // no such user: a name
        {"C:\\Program Files", "C:\\Program Files"},          // a drive stays as it is
    };
    for (const Case& c : cases) {
        char out[1024];
        EXPECT_TRUE(ShellPathToWindows(c.typed, out, sizeof out)) << c.typed;
        EXPECT_EQ(out, c.windows) << c.typed;
    }
    // "Z:", 13 bytes and the NUL fill 16 bytes exactly.
    char small[16];
    EXPECT_FALSE(ShellPathToWindows("/a-folder-fits", small, sizeof small));
    EXPECT_TRUE(ShellPathToWindows("/a-folder-fit", small, sizeof small));
    EXPECT_STREQ(small, "Z:\\a-folder-fit");
}

TEST(PlatformStrings, MessagesShowPosixPaths) {
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"Can't create output file: Z:\\tmp\\a b\\c.txt", "Can't create output file: /tmp/a b/c.txt"},
        {"Could not create \"Z:\\x\\y\" - unzip operation cancelled.",
         "Could not create \"/x/y\" - unzip operation cancelled."},
        {"File Z:\\out\\a.txt already exists.  Overwrite file?", "File /out/a.txt already exists.  Overwrite file?"},
        {"Z:\\first\\n\nsecond\\line", "/first/n\nsecond\\line"},  // a path ends with its line
        {"AZ:\\no path", "AZ:\\no path"},                          // not at the start of a word
        {"C:\\other", "C:\\other"},
    };
    for (const Case& c : cases) {
        char out[256];
        ShowPathsInText(c.text, out, sizeof out);
        EXPECT_STREQ(out, c.shown) << c.text;
    }
}
