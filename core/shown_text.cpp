// Spelling out the characters of a name that could hide or disguise it
// (see shown_text.h).
#include "core/shown_text.h"

#include "platform/unicode_text.h"

// Ranges of code points, first and last, that are spelled out: controls,
// and the format characters that reorder text or show nothing. The zero
// width joiner and non-joiner stay: scripts and emoji need them to be drawn
// right, and they move nothing.
static const uint32_t kHiddenRanges[][2] = {
    {0x0000, 0x001F},    // C0 controls
    {0x007F, 0x009F},    // DEL and the C1 controls
    {0x00AD, 0x00AD},    // soft hyphen
    {0x061C, 0x061C},    // Arabic letter mark
    {0x180E, 0x180E},    // Mongolian vowel separator
    {0x200B, 0x200B},    // zero width space
    {0x200E, 0x200F},    // left-to-right and right-to-left marks
    {0x2028, 0x202E},    // line and paragraph separators, embeddings and overrides
    {0x2060, 0x2064},    // word joiner and invisible operators
    {0x2066, 0x206F},    // isolates and the deprecated format characters
    {0xFEFF, 0xFEFF},    // zero width no-break space
    {0xFFF9, 0xFFFB},    // interlinear annotation
    {0x1BCA0, 0x1BCA3},  // shorthand format controls
    {0x1D173, 0x1D17A},  // musical format characters
    {0xE0000, 0xE007F},  // tags
};

bool IsHiddenCharacter(uint32_t code) {
    for (const auto& range : kHiddenRanges) {
        if (code >= range[0] && code <= range[1]) return true;
    }
    return false;
}

static const char kHexDigits[] = "0123456789abcdef";
enum : unsigned { LONGEST_SPELLING = 10, ELLIPSIS_ROOM = 4 };

// "\xNN" for a byte or a code point below 0x80, "\uNNNN" or "\UNNNNNNNN"
// for the others; returns its length.
static unsigned SpellOut(uint32_t code, bool asByte, char* out) {
    bool small = asByte || code < 0x80;
    unsigned digits = small ? 2 : code < 0x10000 ? 4 : 8;
    out[0] = '\\';
    out[1] = small ? 'x' : code < 0x10000 ? 'u' : 'U';
    for (unsigned i = 0; i < digits; i++) out[2 + i] = kHexDigits[(code >> (4 * (digits - 1 - i))) & 15];
    return 2 + digits;
}

static unsigned Spell(const char* text, const char* end, bool bytes, char* out, unsigned size) {
    unsigned n = 0;
    const unsigned char* p = (const unsigned char*)text;
    while (p < (const unsigned char*)end) {
        const unsigned char* start = p;
        uint32_t code = bytes ? *p++ : NextCodePoint(&p);
        bool hidden = bytes ? code < 0x20 || code >= 0x7F : IsHiddenCharacter(code);
        char spelled[LONGEST_SPELLING];
        unsigned length = hidden ? SpellOut(code, bytes, spelled) : (unsigned)(p - start);
        if (n + length + ELLIPSIS_ROOM > size) {
            lstrcpyA(out + n, "...");
            return n + 3;
        }
        const char* from = hidden ? spelled : (const char*)start;
        for (unsigned i = 0; i < length; i++) out[n++] = from[i];
    }
    out[n] = 0;
    return n;
}

unsigned SpellOutText(const char* text, const char* end, char* out, unsigned size) {
    return Spell(text, end, false, out, size);
}

unsigned SpellOutBytes(const char* text, const char* end, char* out, unsigned size) {
    return Spell(text, end, true, out, size);
}
