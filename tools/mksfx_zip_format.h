// The ZIP records the builder reads and writes: signatures, sizes and the
// offsets of the fields it touches, counted from each record's signature.
#pragma once

#include <cstdint>

enum : uint32_t {
    LOCAL_HEADER_SIZE = 30,
    LOCAL_FLAGS = 6,
    LOCAL_METHOD = 8,
    LOCAL_CRC = 14,
    LOCAL_PACKED = 18,
    LOCAL_SIZE = 22,
    LOCAL_NAME_LENGTH = 26,
    LOCAL_EXTRA_LENGTH = 28,

    CENTRAL_HEADER_SIZE = 46,
    CENTRAL_FLAGS = 8,
    CENTRAL_METHOD = 10,
    CENTRAL_CRC = 16,
    CENTRAL_PACKED = 20,
    CENTRAL_SIZE = 24,
    CENTRAL_NAME_LENGTH = 28,
    CENTRAL_EXTRA_LENGTH = 30,
    CENTRAL_COMMENT_LENGTH = 32,
    CENTRAL_DISK = 34,
    CENTRAL_LOCAL_OFFSET = 42,

    END_RECORD_SIZE = 22,
    END_DISK = 4,
    END_CENTRAL_DISK = 6,
    END_ENTRIES_HERE = 8,
    END_ENTRIES = 10,
    END_CENTRAL_SIZE = 12,
    END_CENTRAL_OFFSET = 16,
    END_COMMENT_LENGTH = 20,

    END64_RECORD_SIZE = 56,       // the fixed ZIP64 end record, without extensible data
    END64_LOCATOR_SIZE = 20,

    DATA_DESCRIPTOR_SIZE = 16,    // signature, CRC, compressed and uncompressed size
    ENCRYPTION_HEADER_SIZE = 12,
    SPANNING_SIGNATURE_SIZE = 4,

    ZIP64_EXTRA_ID = 0x0001,
    FLAG_ENCRYPTED = 0x0001,
    FLAG_DATA_DESCRIPTOR = 0x0008,
    FLAG_STRONG_ENCRYPTION = 0x0040,
    FLAG_MASKED_HEADERS = 0x2000,
    METHOD_STORED = 0,
    METHOD_DEFLATED = 8,
};

constexpr char SIG_LOCAL[] = "PK\x03\x04";
constexpr char SIG_CENTRAL[] = "PK\x01\x02";
constexpr char SIG_END[] = "PK\x05\x06";
constexpr char SIG_END64[] = "PK\x06\x06";
constexpr char SIG_END64_LOCATOR[] = "PK\x06\x07";
// Both the data descriptor's signature and the one that opens a spanned set.
constexpr char SIG_DESCRIPTOR[] = "PK\x07\x08";
