// Names as they are shown: characters that could drive a terminal, reorder
// the text around them or hide themselves are spelled out; every other
// character, in any script, is shown as it is.
#include <gtest/gtest.h>

#include <string>

#include "core/shown_text.h"

static std::string Shown(const std::string& text, unsigned size = 200) {
    std::string out(size, '\xFF');
    unsigned n = SpellOutText(text.data(), text.data() + text.size(), &out[0], size);
    EXPECT_EQ(out[n], '\0');
    return out.substr(0, n);
}

TEST(ShownText, HiddenCharactersAreSpelledOut) {
    struct Case {
        const char* name;
        const char* shown;
    } cases[] = {
        {"readme.txt", "readme.txt"},
        {"caf\xC3\xA9/\xE8\xA1\xA8.txt", "caf\xC3\xA9/\xE8\xA1\xA8.txt"},  // é, 表
        {"gpj\xE2\x80\xAE.exe", "gpj\\u202e.exe"},                        // right-to-left override
        {"a\xE2\x80\xAA" "b\xE2\x80\xAC" "c", "a\\u202ab\\u202cc"},            // embedding, pop
        {"\xE2\x81\xA6x\xE2\x81\xA9", "\\u2066x\\u2069"},                 // isolates
        {"\xE2\x80\x8E\xE2\x80\x8F", "\\u200e\\u200f"},                   // LRM, RLM
        {"zero\xE2\x80\x8Bwidth", "zero\\u200bwidth"},
        {"bom\xEF\xBB\xBF", "bom\\ufeff"},
        {"line\xE2\x80\xA8sep", "line\\u2028sep"},
        {"soft\xC2\xADhyphen", "soft\\u00adhyphen"},
        {"c1\xC2\x85\xC2\x9B", "c1\\u0085\\u009b"},                       // NEL, CSI
        {"esc\x1b[2J", "esc\\x1b[2J"},
        {"del\x7f", "del\\x7f"},
        {"tag\xF3\xA0\x80\x81", "tag\\U000e0001"},
        // Joiners stay: scripts and emoji need them.
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"},
    };
    for (const Case& c : cases) EXPECT_EQ(Shown(c.name), c.shown) << c.shown;
}

TEST(ShownText, CutWithEllipsisAtWholeCharacters) {
    EXPECT_EQ(Shown(std::string(30, 'a'), 20), std::string(16, 'a') + "...");
    // A spelling is never cut in two.
    EXPECT_EQ(Shown("abcdefgh\xE2\x80\xAE", 16), "abcdefgh...");
    EXPECT_EQ(Shown("\xE8\xA1\xA8\xE8\xA1\xA8\xE8\xA1\xA8", 11), "\xE8\xA1\xA8\xE8\xA1\xA8...");
}

TEST(ShownText, BytesOutsidePrintableAsciiAreSpelledOut) {
    const char text[] = "a\xC3\x28z\x01";
    std::string out(64, '\0');
    unsigned n = SpellOutBytes(text, text + sizeof text - 1, &out[0], 64);
    EXPECT_EQ(out.substr(0, n), "a\\xc3(z\\x01");
}
