// The executable-header check value and the stub CRC's coverage.
//
// The builder records a check value of the finished self-extractor's
// executable headers in the stub record; at start-up the stub computes it
// again over its own file and refuses to run when the two differ. Both sides
// use these functions, so they can never disagree.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The 58-byte stub record, little-endian, located by its 8-byte magic.
enum : unsigned {
    RECORD_SIZE = 58,
    RECORD_MAGIC_SIZE = 8,
    RECORD_STUB_CRC = 8,
    RECORD_ARCHIVE_OFFSET = 12,
    RECORD_CONFIG_OFFSET = 16,
    RECORD_EOCD_OFFSET = 20,
    RECORD_TOTAL_SIZE = 24,
    RECORD_FLAGS = 28,
    RECORD_COMPLETION_MARKER = 42,
    RECORD_HEADER_CHECK = 54,
};
// The magic is "QVL", 0x01, "sfx", 0x02. The stub holds it only inside its
// record (data/stub_record_data.cpp), never a second time, because the CRC
// check zeroes the stored CRC behind the first copy it finds: so it is an
// initialiser here, not an array that the stub could end up holding.
#define SFX_RECORD_MAGIC_BYTES 'Q', 'V', 'L', 0x01, 's', 'f', 'x', 0x02

// The configuration block (folder, message, title and info texts with their
// terminators) is at most this long; the builder refuses longer texts.
enum : unsigned {
    CONFIG_BLOCK_LIMIT = 1256,
    // A command to run afterwards (SFX_FLAG_RUN) adds at most this much,
    // its terminator included.
    RUN_COMMAND_SIZE = 512,
    // With its texts in UTF-8: up to three bytes for each character.
    CONFIG_BLOCK_LIMIT_UTF8 = 3 * (CONFIG_BLOCK_LIMIT + RUN_COMMAND_SIZE),
};

// The header check reads at most the first HEADER_CHECK_SPAN bytes of the
// file. For a PE image it covers every byte from the start of the file to the
// end of the section table, except the two fields that code signing rewrites
// (the optional header's checksum and the certificate-table directory entry),
// which count as zeros. For any other image it covers the first 64 bytes.
enum : unsigned { HEADER_CHECK_SPAN = 4096 };

// Computes the header check value over `image`, the first `length` bytes of
// the file. Returns 0 when the headers do not fit in `length` (a value the
// builder never records, so such a file fails the check). Needs the CRC table.
uint32_t ComputeHeaderCheck(const uint8_t* image, size_t length);

// Offset of the first byte the stub CRC covers when it starts after the
// executable headers: the PE header offset + 248. Returns 0 when `image`
// is not a PE file or the offset would lie outside `length`.
uint32_t CrcStartAfterHeaders(const uint8_t* image, size_t length);
