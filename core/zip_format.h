// The ZIP records as the stub, the console front end and mksfx read and
// write them: signatures, record sizes, field offsets, flags, methods and
// extra-field ids; fields are read with the one little-endian reader
// (decode/byte_order.h).
//
// Offsets count from the start of each record, its signature included. The
// stub reads a record's signature on its own and the rest behind it, so it
// reads those into a buffer of the whole record size, from
// ZIP_SIGNATURE_SIZE on, and uses the same offsets.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "decode/byte_order.h"

// The signatures. Each is "P" and three more bytes; only the three are
// stored, and "P" is put in front at run time, so that the stub's own bytes
// never hold a complete signature (a tool looking for an archive would
// find one in the stub). The first SIG_COUNT are those the stub's walk
// knows (sfx.input.signatures); the ZIP64 ones only mksfx meets.
enum ZipSignature {
    SIG_LOCAL_HEADER,
    SIG_CENTRAL_HEADER,
    SIG_END_OF_CENTRAL,
    SIG_DIGITAL_SIGNATURE,
    SIG_SPANNING,  // opens a spanned set; also the data descriptor's signature
    SIG_SPANNING_TEMPORARY,
    SIG_COUNT,
    SIG_ZIP64_END = SIG_COUNT,
    SIG_ZIP64_LOCATOR,
    SIG_ALL_COUNT,
    SIG_DATA_DESCRIPTOR = SIG_SPANNING,
};

inline constexpr char ZIP_SIGNATURE_TAILS[SIG_ALL_COUNT][3] = {
    {'K', 3, 4}, {'K', 1, 2}, {'K', 5, 6}, {'K', 5, 5}, {'K', 7, 8}, {'K', '0', '0'}, {'K', 6, 6}, {'K', 6, 7},
};

// A signature as the 32-bit value ReadU32 reads, for mksfx: the stub
// compiled with it would hold the complete signature as a constant, so it
// compares with sfx.input.signatures instead.
constexpr uint32_t ZipSignatureValue(ZipSignature which) {
    return (uint32_t)'P' | (uint32_t)(uint8_t)ZIP_SIGNATURE_TAILS[which][0] << 8 |
           (uint32_t)(uint8_t)ZIP_SIGNATURE_TAILS[which][1] << 16 |
           (uint32_t)(uint8_t)ZIP_SIGNATURE_TAILS[which][2] << 24;
}

enum : uint32_t {
    ZIP_SIGNATURE_SIZE = 4,

    // Local file header.
    LOCAL_HEADER_SIZE = 30,
    LOCAL_VERSION_NEEDED = 4,
    LOCAL_FLAGS = 6,
    LOCAL_METHOD = 8,
    LOCAL_TIME = 10,
    LOCAL_DATE = 12,
    LOCAL_CRC = 14,
    LOCAL_PACKED = 18,
    LOCAL_SIZE = 22,
    LOCAL_NAME_LENGTH = 26,
    LOCAL_EXTRA_LENGTH = 28,

    // Central directory header.
    CENTRAL_HEADER_SIZE = 46,
    CENTRAL_MADE_BY = 4,
    CENTRAL_HOST = 5,  // the high byte of "made by": the maker's system
    CENTRAL_VERSION_NEEDED = 6,
    CENTRAL_FLAGS = 8,
    CENTRAL_METHOD = 10,
    CENTRAL_TIME = 12,
    CENTRAL_DATE = 14,
    CENTRAL_CRC = 16,
    CENTRAL_PACKED = 20,
    CENTRAL_SIZE = 24,
    CENTRAL_NAME_LENGTH = 28,
    CENTRAL_EXTRA_LENGTH = 30,
    CENTRAL_COMMENT_LENGTH = 32,
    CENTRAL_DISK = 34,
    CENTRAL_INTERNAL_ATTRIBUTES = 36,
    CENTRAL_EXTERNAL_ATTRIBUTES = 38,
    CENTRAL_LOCAL_OFFSET = 42,

    // End of central directory record.
    END_RECORD_SIZE = 22,
    END_DISK = 4,
    END_CENTRAL_DISK = 6,
    END_ENTRIES_HERE = 8,
    END_ENTRIES = 10,
    END_CENTRAL_SIZE = 12,
    END_CENTRAL_OFFSET = 16,
    END_COMMENT_LENGTH = 20,

    // ZIP64 end record (its fixed part) and locator.
    END64_RECORD_SIZE = 56,
    END64_RECORD_LENGTH = 4,  // u64: the record's size behind this field
    END64_DISK = 16,
    END64_CENTRAL_DISK = 20,
    END64_ENTRIES_HERE = 24,
    END64_ENTRIES = 32,
    END64_CENTRAL_SIZE = 40,
    END64_CENTRAL_OFFSET = 48,
    END64_LOCATOR_SIZE = 20,
    END64_LOCATOR_DISK = 4,
    END64_LOCATOR_DISKS = 16,

    // Data descriptor, with its signature, as the stub passes over it.
    DATA_DESCRIPTOR_SIZE = 16,
    DESCRIPTOR_CRC = 4,
    DESCRIPTOR_PACKED = 8,
    DESCRIPTOR_SIZE = 12,

    // Traditional encryption puts this header in front of an entry's data.
    ENCRYPTION_HEADER_SIZE = 12,

    // General purpose flags.
    FLAG_ENCRYPTED = 0x0001,
    FLAG_LZMA_END_MARKER = 0x0002,  // method 14: the stream ends with a marker
    FLAG_DATA_DESCRIPTOR = 0x0008,
    FLAG_STRONG_ENCRYPTION = 0x0040,
    FLAG_UTF8_NAME = 0x0800,
    FLAG_MASKED_HEADERS = 0x2000,

    // Compression methods.
    METHOD_STORED = 0,
    METHOD_DEFLATED = 8,
    METHOD_LZMA = 14,
    // AES encryption: the real method is in the AES extra field.
    METHOD_AES = 99,

    // Extra fields: each a u16 id and a u16 size in front of its data.
    EXTRA_HEADER_SIZE = 4,
    EXTRA_ZIP64 = 0x0001,
    EXTRA_UNICODE_PATH = 0x7075,
    // The Unicode Path field's data: a version byte, the CRC-32 of the
    // stored name it was written for, the name in UTF-8.
    UNICODE_PATH_VERSION = 1,
    UNICODE_PATH_CRC = 1,
    UNICODE_PATH_NAME = 5,
    // The AES field's data: the vendor version (AES_AE1 also keeps the CRC,
    // AES_AE2 stores 0 for it), the vendor id "AE", the key strength (1, 2,
    // 3 for AES-128, 192, 256) and the real compression method.
    EXTRA_AES = 0x9901,
    AES_FIELD_SIZE = 7,
    AES_FIELD_VERSION = 0,
    AES_FIELD_VENDOR = 2,
    AES_FIELD_STRENGTH = 4,
    AES_FIELD_METHOD = 5,
    AES_AE1 = 1,
    AES_AE2 = 2,
    AES_VENDOR_ID = 0x4541,  // "AE" read as a u16

    // The maker's system in CENTRAL_HOST.
    HOST_UNIX = 3,
};

// A central directory header with its name, extra field and comment.
inline uint32_t CentralRecordLength(const uint8_t* header) {
    return CENTRAL_HEADER_SIZE + ReadU16(header + CENTRAL_NAME_LENGTH) + ReadU16(header + CENTRAL_EXTRA_LENGTH) +
           ReadU16(header + CENTRAL_COMMENT_LENGTH);
}

// The local header behind its signature, as the stub reads it in one piece
// (the stub runs on little-endian machines only).
#pragma pack(push, 1)
struct LocalHeader {
    uint16_t versionNeeded;
    uint16_t generalFlags;
    uint16_t method;
    uint16_t modTime;
    uint16_t modDate;
    uint32_t crc;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    uint16_t nameLength;
    uint16_t extraLength;
};
#pragma pack(pop)
static_assert(sizeof(LocalHeader) == LOCAL_HEADER_SIZE - ZIP_SIGNATURE_SIZE, "LocalHeader must match the record");
static_assert(offsetof(LocalHeader, generalFlags) == LOCAL_FLAGS - ZIP_SIGNATURE_SIZE &&
                  offsetof(LocalHeader, method) == LOCAL_METHOD - ZIP_SIGNATURE_SIZE &&
                  offsetof(LocalHeader, modTime) == LOCAL_TIME - ZIP_SIGNATURE_SIZE &&
                  offsetof(LocalHeader, crc) == LOCAL_CRC - ZIP_SIGNATURE_SIZE &&
                  offsetof(LocalHeader, compressedSize) == LOCAL_PACKED - ZIP_SIGNATURE_SIZE &&
                  offsetof(LocalHeader, uncompressedSize) == LOCAL_SIZE - ZIP_SIGNATURE_SIZE &&
                  offsetof(LocalHeader, nameLength) == LOCAL_NAME_LENGTH - ZIP_SIGNATURE_SIZE &&
                  offsetof(LocalHeader, extraLength) == LOCAL_EXTRA_LENGTH - ZIP_SIGNATURE_SIZE,
              "LocalHeader's fields must lie at the local header's offsets");
