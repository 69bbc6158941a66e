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

// Recomputes the optional header's CheckSum over the finished file.
void UpdatePeChecksum(Bytes& image);
