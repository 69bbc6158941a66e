// The executable-header check value and the start of the stub CRC.
//
// Shared by the builder, which records the value, and the stub, which
// recomputes it over the first bytes of its own file at start-up. Together
// with the stub CRC it leaves no byte of the stub unchecked: with
// SFX_FLAG_CRC_AFTER_HEADERS the CRC starts behind the optional header, and
// this value covers everything in front of it up to the end of the section
// table. Only the two fields that code signing rewrites are left out.
#include "core/header_check.h"

#include "decode/crc32.h"

// Offsets in a PE32 image, counted from the "PE\0\0" signature.
enum : uint32_t {
    DOS_PE_OFFSET_FIELD = 60,      // u32: where the PE signature lies
    DOS_HEADER_CHECK_SIZE = 64,    // what a non-PE image's check covers
    PE_SECTION_COUNT = 6,          // u16 in the file header
    PE_OPTIONAL_HEADER_SIZE = 20,  // u16 in the file header
    PE_OPTIONAL_HEADER = 24,       // the optional header follows the file header
    PE_CHECKSUM = 88,              // u32: rewritten when the file is signed
    PE_CHECKSUM_SIZE = 4,
    PE_CERTIFICATE_ENTRY = 152,    // data directory 4: rewritten by signing
    PE_CERTIFICATE_ENTRY_SIZE = 8,
    PE_HEADERS_END = 248,          // behind a PE32 optional header of 224 bytes
    PE_SECTION_HEADER_SIZE = 40,
};

static uint32_t Read16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }

static uint32_t Read32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Offset of the PE signature, or 0 when the image is not a PE file whose
// signature and file header lie inside `length`.
static uint32_t FindPeHeader(const uint8_t* image, size_t length) {
    if (length < DOS_HEADER_CHECK_SIZE || image[0] != 'M' || image[1] != 'Z') return 0;
    uint32_t pe = Read32(image + DOS_PE_OFFSET_FIELD);
    if (pe < DOS_HEADER_CHECK_SIZE || pe > length || length - pe < PE_OPTIONAL_HEADER) return 0;
    const uint8_t* sig = image + pe;
    if (sig[0] != 'P' || sig[1] != 'E' || sig[2] != 0 || sig[3] != 0) return 0;
    return pe;
}

// Runs the register over image[from, to) with image[maskFrom, maskTo) read as
// zeros; returns the register and leaves `from` at `to`.
static uint32_t CrcMasked(uint32_t reg, const uint8_t* image, uint32_t* from, uint32_t to,
                          uint32_t maskFrom, uint32_t maskTo) {
    if (maskFrom > to) maskFrom = to;
    if (maskTo > to) maskTo = to;
    if (*from < maskFrom) {
        reg = UpdateCrc(reg, image + *from, maskFrom - *from);
        *from = maskFrom;
    }
    while (*from < maskTo) {
        reg = UpdateCrcByte(reg, 0);
        (*from)++;
    }
    return reg;
}

uint32_t ComputeHeaderCheck(const uint8_t* image, size_t length) {
    if (length > HEADER_CHECK_SPAN) length = HEADER_CHECK_SPAN;
    uint32_t end = DOS_HEADER_CHECK_SIZE;
    uint32_t pe = FindPeHeader(image, length);
    if (pe != 0) {
        uint32_t sections = Read16(image + pe + PE_SECTION_COUNT);
        uint32_t optional = Read16(image + pe + PE_OPTIONAL_HEADER_SIZE);
        // pe < 4096 and both counts < 65536: no overflow in 32 bits.
        end = pe + PE_OPTIONAL_HEADER + optional + sections * PE_SECTION_HEADER_SIZE;
    }
    if (end > length) return 0;

    uint32_t reg = 0xFFFFFFFFu;
    uint32_t at = 0;
    if (pe != 0) {
        reg = CrcMasked(reg, image, &at, end, pe + PE_CHECKSUM, pe + PE_CHECKSUM + PE_CHECKSUM_SIZE);
        reg = CrcMasked(reg, image, &at, end, pe + PE_CERTIFICATE_ENTRY,
                        pe + PE_CERTIFICATE_ENTRY + PE_CERTIFICATE_ENTRY_SIZE);
    }
    reg = CrcMasked(reg, image, &at, end, end, end);
    uint32_t value = ~reg;
    // 0 is the "headers do not fit" answer; a CRC that happens to be 0 must
    // not look like it.
    return value != 0 ? value : 0xFFFFFFFFu;
}

uint32_t CrcStartAfterHeaders(const uint8_t* image, size_t length) {
    uint32_t pe = FindPeHeader(image, length);
    if (pe == 0 || length - pe < PE_HEADERS_END) return 0;
    return pe + PE_HEADERS_END;
}
