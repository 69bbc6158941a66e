// Adding the payload to a PE32 stub as a section of its own.
#pragma once

#include "builder/bytes.h"

// The name of the payload section (exactly eight bytes, no NUL).
constexpr char PAYLOAD_SECTION_NAME[] = "_arcova_";

// True when `image` starts with an MS-DOS header that points to a PE header.
bool IsPeImage(const Bytes& image);

// The stub's FileAlignment: the payload section's raw size is rounded up to
// a multiple of it with zeros.
uint32_t PeFileAlignment(const Bytes& image);

// Appends `payload` to the PE32 `image` as the section `_arcova_`: its raw
// data starts at the next file-aligned offset behind the last section and is
// zero-padded to FileAlignment; the section table, NumberOfSections,
// SizeOfImage and SizeOfInitializedData are updated. Only the first
// `mappedSize` bytes of the section are mapped into memory (VirtualSize), so a
// large archive reserves no address space. Returns the payload's file offset.
// Throws BuildError when the stub has no room for another section header,
// carries bytes behind its last section, or is not a PE32 image.
uint32_t AppendPayloadSection(Bytes& image, const Bytes& payload, uint32_t mappedSize);

// Appends `data` as a section named `name` (eight bytes) in the same way;
// returns its file offset. AppendPayloadSection is this with `_arcova_`.
uint32_t AppendSection(Bytes& image, const char* name, const Bytes& data, uint32_t mappedSize);

// The address (RVA) that the next section appended will get.
uint32_t NextSectionAddress(const Bytes& image);

// An entry of the optional header's data directories.
struct DataDirectory {
    uint32_t address, size;
};
enum : uint32_t { DIRECTORY_RESOURCES = 2 };
DataDirectory GetDataDirectory(const Bytes& image, uint32_t index);
void SetDataDirectory(Bytes& image, uint32_t index, DataDirectory directory);

// The file offset of `length` bytes at the address `address`; false when
// no section holds them all in the file.
bool AddressToOffset(const Bytes& image, uint32_t address, uint32_t length, size_t* offset);

// Recomputes the optional header's CheckSum over the finished file.
void UpdatePeChecksum(Bytes& image);
