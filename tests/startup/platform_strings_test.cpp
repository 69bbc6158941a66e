// The native stand-ins for the Win32 text calls that the core relies on.
#include <gtest/gtest.h>

#include "platform/posix/posix_layer.h"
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

TEST(PlatformStrings, OemTextBecomesAnsi) {
    // e acute, u umlaut, a ring, section of a box, the florin sign, no-break space
    const char oem[] = "\x82\x81\x86\xC4\x9F\xFF";
    const char ansi[] = "\xE9\xFC\xE5-\x83\xA0";
    char out[sizeof oem];
    OemToCharBuffA(oem, out, sizeof oem);
    EXPECT_STREQ(out, ansi);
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
