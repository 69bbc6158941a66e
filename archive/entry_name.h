// Entry names as archives spell them, decoded to UTF-8.
//
// A name is UTF-8 when the entry's flag bit 11 says so. Otherwise a Unicode
// Path extra field (0x7075, version 1) whose CRC-32 matches the stored name
// gives its UTF-8 form; a field with another CRC belongs to a name that was
// changed after it was written, and is ignored. Otherwise the name is text
// of the ANSI code page, as old archives store it.
#pragma once

#include "core/zip_format.h"
#include "core/sfx_context.h"

enum NameDecoding : int {
    NAME_DECODED = 0,
    NAME_INVALID_UTF8 = 1,  // flagged or recorded as UTF-8, and it is not
    NAME_TOO_LONG = 2,      // its UTF-8 form does not fit the buffer
};

// Whether [text, text + length) is UTF-8 in the strict sense: no overlong
// forms, no surrogates, nothing beyond U+10FFFF, no sequence cut short, and
// no NUL.
bool IsStrictUtf8(const BYTE* text, unsigned length);

// The UTF-8 name out of a Unicode Path field's data (`field`, `length`
// bytes, its tag and size taken off) when the field is version 1 and was
// written for `raw` (`rawLength` bytes); null otherwise. *nameLength gets
// its length.
const BYTE* UnicodePathName(const BYTE* field, unsigned length, const BYTE* raw, unsigned rawLength,
                            unsigned* nameLength);

// Decodes the stored name `raw` (`rawLength` bytes) into `out` (`size`
// bytes, NUL-terminated): `utf8` when the entry is flagged, else the
// Unicode Path name (null when there is none), else the ANSI code page,
// which needs three bytes a byte and three more (`out` is also its work
// room). Returns a NameDecoding.
int DecodeEntryName(const BYTE* raw, unsigned rawLength, bool utf8, const BYTE* unicodeName,
                    unsigned unicodeLength, char* out, unsigned size);
