// The ZIP record layout against an archive another program wrote: every
// named offset must find the value that program put there, and the
// signatures the stub assembles must be those mksfx writes.
#include "core/zip_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/stub_record.h"

namespace {

// One entry "déjà.txt" (flag bit 11), deflated, made on Unix with mode
// 0100640, dated 2020-05-17 10:30:00, and the archive comment "note".
const uint8_t kArchive[] = {
    0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x00, 0x08, 0x08, 0x00, 0xc0, 0x53, 0xb1, 0x50, 0x3b, 0x7c, 0x8a, 0xdf,
    0x0b, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x64, 0xc3, 0xa9, 0x6a, 0xc3, 0xa0,
    0x2e, 0x74, 0x78, 0x74, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x57, 0xc8, 0x40, 0x90, 0x5c, 0x00, 0x50, 0x4b, 0x01,
    0x02, 0x14, 0x03, 0x14, 0x00, 0x00, 0x08, 0x08, 0x00, 0xc0, 0x53, 0xb1, 0x50, 0x3b, 0x7c, 0x8a, 0xdf, 0x0b,
    0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0xa0, 0x81, 0x00, 0x00, 0x00, 0x00, 0x64, 0xc3, 0xa9, 0x6a, 0xc3, 0xa0, 0x2e, 0x74, 0x78, 0x74, 0x50,
    0x4b, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x38, 0x00, 0x00, 0x00, 0x33, 0x00, 0x00,
    0x00, 0x04, 0x00, 0x6e, 0x6f, 0x74, 0x65,
};
const uint32_t LOCAL = 0, CENTRAL = 51, END = 107;

struct Field {
    const char* name;
    uint32_t record, offset, width, expected;
};

const Field kFields[] = {
    {"local flags", LOCAL, LOCAL_FLAGS, 2, FLAG_UTF8_NAME},
    {"local method", LOCAL, LOCAL_METHOD, 2, METHOD_DEFLATED},
    {"local time", LOCAL, LOCAL_TIME, 2, 10 << 11 | 30 << 5},
    {"local date", LOCAL, LOCAL_DATE, 2, 40 << 9 | 5 << 5 | 17},
    {"local CRC", LOCAL, LOCAL_CRC, 4, 0xdf8a7c3b},
    {"local packed size", LOCAL, LOCAL_PACKED, 4, 11},
    {"local size", LOCAL, LOCAL_SIZE, 4, 18},
    {"local name length", LOCAL, LOCAL_NAME_LENGTH, 2, 10},
    {"local extra length", LOCAL, LOCAL_EXTRA_LENGTH, 2, 0},
    {"central host", CENTRAL, CENTRAL_MADE_BY, 2, HOST_UNIX << 8 | 20},
    {"central flags", CENTRAL, CENTRAL_FLAGS, 2, FLAG_UTF8_NAME},
    {"central method", CENTRAL, CENTRAL_METHOD, 2, METHOD_DEFLATED},
    {"central CRC", CENTRAL, CENTRAL_CRC, 4, 0xdf8a7c3b},
    {"central packed size", CENTRAL, CENTRAL_PACKED, 4, 11},
    {"central size", CENTRAL, CENTRAL_SIZE, 4, 18},
    {"central name length", CENTRAL, CENTRAL_NAME_LENGTH, 2, 10},
    {"central comment length", CENTRAL, CENTRAL_COMMENT_LENGTH, 2, 0},
    {"central disk", CENTRAL, CENTRAL_DISK, 2, 0},
    {"central attributes", CENTRAL, CENTRAL_EXTERNAL_ATTRIBUTES, 4, 0100640u << 16},
    {"central local offset", CENTRAL, CENTRAL_LOCAL_OFFSET, 4, LOCAL},
    {"end entries here", END, END_ENTRIES_HERE, 2, 1},
    {"end entries", END, END_ENTRIES, 2, 1},
    {"end central size", END, END_CENTRAL_SIZE, 4, END - CENTRAL},
    {"end central offset", END, END_CENTRAL_OFFSET, 4, CENTRAL},
    {"end comment length", END, END_COMMENT_LENGTH, 2, 4},
};

TEST(ZipFormat, NamedOffsetsFindTheFieldsAnotherProgramWrote) {
    for (const Field& f : kFields) {
        const uint8_t* p = kArchive + f.record + f.offset;
        EXPECT_EQ(f.width == 2 ? ReadU16(p) : ReadU32(p), f.expected) << f.name;
    }
    EXPECT_EQ(kArchive[CENTRAL + CENTRAL_HOST], HOST_UNIX);
}

TEST(ZipFormat, RecordSizesSpanTheRecords) {
    // The name follows each header; the central directory ends at the end
    // record, which ends with its comment at the end of the archive.
    EXPECT_EQ(0, memcmp(kArchive + LOCAL + LOCAL_HEADER_SIZE, "d\xc3\xa9j\xc3\xa0.txt", 10));
    EXPECT_EQ(0, memcmp(kArchive + CENTRAL + CENTRAL_HEADER_SIZE, "d\xc3\xa9j\xc3\xa0.txt", 10));
    EXPECT_EQ(CENTRAL + CentralRecordLength(kArchive + CENTRAL), END);
    EXPECT_EQ(END + END_RECORD_SIZE + ReadU16(kArchive + END + END_COMMENT_LENGTH), sizeof kArchive);
    LocalHeader header;
    memcpy(&header, kArchive + LOCAL + ZIP_SIGNATURE_SIZE, sizeof header);
    // Copied out: the packed fields cannot bind to a reference.
    uint32_t crc = header.crc, packed = header.compressedSize, extraLength = header.extraLength;
    EXPECT_EQ(crc, 0xdf8a7c3bu);
    EXPECT_EQ(packed, 11u);
    EXPECT_EQ(extraLength, 0u);
}

TEST(ZipFormat, StubAndBuilderAgreeOnTheSignatures) {
    EXPECT_EQ(ReadU32(kArchive + LOCAL), ZipSignatureValue(SIG_LOCAL_HEADER));
    EXPECT_EQ(ReadU32(kArchive + CENTRAL), ZipSignatureValue(SIG_CENTRAL_HEADER));
    EXPECT_EQ(ReadU32(kArchive + END), ZipSignatureValue(SIG_END_OF_CENTRAL));
    const struct {
        ZipSignature which;
        const char* bytes;
    } kSignatures[] = {
        {SIG_LOCAL_HEADER, "PK\3\4"},        {SIG_CENTRAL_HEADER, "PK\1\2"}, {SIG_END_OF_CENTRAL, "PK\5\6"},
        {SIG_DIGITAL_SIGNATURE, "PK\5\5"},   {SIG_SPANNING, "PK\7\10"},      {SIG_SPANNING_TEMPORARY, "PK00"},
        {SIG_ZIP64_END, "PK\6\6"},           {SIG_ZIP64_LOCATOR, "PK\6\7"},
    };
    AssembleSignatures();
    for (const auto& s : kSignatures) {
        EXPECT_EQ(ZipSignatureValue(s.which), ReadU32((const uint8_t*)s.bytes)) << s.which;
        if (s.which < SIG_COUNT) {
            EXPECT_EQ(0, memcmp(sfx.input.signatures[s.which], s.bytes, 4)) << s.which;
        }
    }
}

}  // namespace
