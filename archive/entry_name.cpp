// Decoding entry names to UTF-8 (see entry_name.h).
#include "archive/entry_name.h"

#include "decode/crc32.h"
#include "platform/unicode_text.h"

bool IsStrictUtf8(const BYTE* text, unsigned length) {
    for (unsigned i = 0; i < length;) {
        BYTE b = text[i];
        if (b == 0) return false;
        if (b < 0x80) {
            i++;
            continue;
        }
        unsigned extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : 0;
        if (extra == 0 || b > 0xF4 || i + extra >= length) return false;
        // The second byte's range rules out overlong forms, surrogates and
        // code points beyond U+10FFFF.
        BYTE low = 0x80, high = 0xBF;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
        if (text[i + 1] < low || text[i + 1] > high) return false;
        for (unsigned k = 2; k <= extra; k++) {
            if ((text[i + k] & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

const BYTE* UnicodePathName(const BYTE* field, unsigned length, const BYTE* raw, unsigned rawLength,
                            unsigned* nameLength) {
    if (length < UNICODE_PATH_NAME || field[0] != UNICODE_PATH_VERSION) return nullptr;
    if (~UpdateCrc(0xFFFFFFFFu, raw, rawLength) != ReadU32(field + UNICODE_PATH_CRC)) return nullptr;
    *nameLength = length - UNICODE_PATH_NAME;
    return field + UNICODE_PATH_NAME;
}

// Copies UTF-8 text that was checked; false when it does not fit.
static bool CopyName(const BYTE* from, unsigned length, char* out, unsigned size) {
    if (length >= size) return false;
    for (unsigned i = 0; i < length; i++) out[i] = (char)from[i];
    out[length] = 0;
    return true;
}

int DecodeEntryName(const BYTE* raw, unsigned rawLength, bool utf8, const BYTE* unicodeName,
                    unsigned unicodeLength, char* out, unsigned size) {
    if (utf8 || unicodeName) {
        const BYTE* name = utf8 ? raw : unicodeName;
        unsigned length = utf8 ? rawLength : unicodeLength;
        if (!IsStrictUtf8(name, length)) return NAME_INVALID_UTF8;
        return CopyName(name, length, out, size) ? NAME_DECODED : NAME_TOO_LONG;
    }
    // The ANSI code page, up to a NUL as ever; through UTF-16 to UTF-8. The
    // UTF-16 form goes at the end of `out`, so far back that the UTF-8
    // written in front never reaches a unit not yet read: a unit takes at
    // most three bytes of UTF-8 and two of UTF-16.
    unsigned length = 0;
    while (length < rawLength && raw[length]) length++;
    out[0] = 0;
    if (size < 3 * length + 3) return NAME_TOO_LONG;
    if (length == 0) return NAME_DECODED;
    WCHAR* wide = (WCHAR*)(out + ((size - 2 * length - 2) & ~1u));
    int units = MultiByteToWideChar(CP_ACP, 0, (const char*)raw, (int)length, wide, (int)length);
    if (units <= 0) return NAME_TOO_LONG;
    wide[units] = 0;
    return WideToUtf8(wide, out, size) ? NAME_DECODED : NAME_TOO_LONG;
}
