// Entry names decoded to UTF-8: the flag, the Unicode Path field, the ANSI
// code page, and UTF-8 that is not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/entry_name.h"
#include "decode/crc32.h"

namespace {

std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += (char)b;
    return s;
}

const BYTE* U(const std::string& s) { return (const BYTE*)s.data(); }

TEST(EntryName, StrictUtf8) {
    struct Case {
        const char* what;
        std::string text;
        bool valid;
    } cases[] = {
        {"ASCII", "docs/readme.txt", true},
        {"two-byte", "R\xC3\xA9sum\xC3\xA9", true},
        {"three-byte", "\xE6\x97\xA5\xE6\x9C\xAC", true},
        {"four-byte (emoji)", "\xF0\x9F\x98\x80", true},
        {"last code point", "\xF4\x8F\xBF\xBF", true},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong two-byte", "\xC1\xBF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"overlong four-byte", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"lone continuation", "a\x80", false},
        {"cut short", "\xE6\x97", false},
        {"cut short at the end", "abc\xF0\x9F\x98", false},
        {"continuation missing", "\xC3(", false},
        {"NUL inside", Bytes({'a', 0, 'b'}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsStrictUtf8(U(c.text), (unsigned)c.text.size()), c.valid) << c.what;
    }
}

TEST(EntryName, DecodedBySource) {
    BuildCrcTable();
    std::string ansi = "caf\xE9.txt";                    // Windows-1252
    std::string utf8 = "caf\xC3\xA9.txt";
    std::string cjk = "\xE6\x97\xA5\xE6\x9C\xAC.txt";    // from a Unicode Path field
    auto field = [](uint8_t version, const std::string& forRaw, const std::string& name) {
        uint32_t crc = ~UpdateCrc(0xFFFFFFFFu, U(forRaw), forRaw.size());
        std::string f(1, (char)version);
        for (int k = 0; k < 4; k++) f += (char)(crc >> (8 * k));
        return f + name;
    };
    struct Case {
        const char* what;
        std::string raw;
        bool flag;
        std::string field;  // the Unicode Path field's data, or empty
        int result;
        std::string name;
    } cases[] = {
        {"ANSI, no flag", ansi, false, "", NAME_DECODED, utf8},
        {"flagged UTF-8", utf8, true, "", NAME_DECODED, utf8},
        {"flagged, not UTF-8", ansi, true, "", NAME_INVALID_UTF8, ""},
        {"Unicode Path field", "??.txt", false, field(1, "??.txt", cjk), NAME_DECODED, cjk},
        {"field of another name", "??.txt", false, field(1, "other.txt", cjk), NAME_DECODED, "??.txt"},
        {"field of another version", "??.txt", false, field(2, "??.txt", cjk), NAME_DECODED, "??.txt"},
        {"flag wins over the field", utf8, true, field(1, utf8, cjk), NAME_DECODED, utf8},
        {"field, not UTF-8", "x.txt", false, field(1, "x.txt", "\xC0\xAF"), NAME_INVALID_UTF8, ""},
        {"ANSI up to a NUL", Bytes({'a', 'b', 0, '.', '.'}), false, "", NAME_DECODED, "ab"},
    };
    for (const Case& c : cases) {
        unsigned length = 0;
        const BYTE* unicode = c.field.empty() ? nullptr
                                              : UnicodePathName(U(c.field), (unsigned)c.field.size(), U(c.raw),
                                                                (unsigned)c.raw.size(), &length);
        char out[64] = "unchanged";
        int result = DecodeEntryName(U(c.raw), (unsigned)c.raw.size(), c.flag, unicode, length, out, sizeof out);
        EXPECT_EQ(result, c.result) << c.what;
        if (result == NAME_DECODED) {
            EXPECT_EQ(std::string(out), c.name) << c.what;
        }
    }
    char small[4];
    EXPECT_EQ(DecodeEntryName(U(utf8), (unsigned)utf8.size(), true, nullptr, 0, small, sizeof small), NAME_TOO_LONG);
}

// A name of the ANSI code page is decoded in the room its UTF-8 form gets,
// three bytes a byte and three more, up to the longest name a header holds;
// its UTF-16 form shares that room without being overwritten before it is
// read.
TEST(EntryName, LongAnsiNamesInTheirOwnRoom) {
    struct Case {
        const char* what;
        std::string raw;
        std::string utf8;  // of one byte of raw
    } cases[] = {
        {"euro signs, three bytes each", std::string(1000, '\x80'), "\xE2\x82\xAC"},
        {"e acute, two bytes each", std::string(65535, '\xE9'), "\xC3\xA9"},
        {"ASCII", std::string(65535, 'a'), "a"},
    };
    for (const Case& c : cases) {
        std::string expected;
        for (size_t i = 0; i < c.raw.size(); i++) expected += c.utf8;
        unsigned room = 3 * (unsigned)c.raw.size() + 3;
        std::vector<char> out(room + 1, '#');
        EXPECT_EQ(DecodeEntryName(U(c.raw), (unsigned)c.raw.size(), false, nullptr, 0, out.data(), room),
                  NAME_DECODED) << c.what;
        EXPECT_EQ(std::string(out.data()), expected) << c.what;
        EXPECT_EQ(out[room], '#') << c.what;  // nothing written past the room
        EXPECT_EQ(DecodeEntryName(U(c.raw), (unsigned)c.raw.size(), false, nullptr, 0, out.data(), room - 1),
                  NAME_TOO_LONG) << c.what;
    }
}

}  // namespace
