// The payload as a real PE section.
//
// Appending the payload as an overlay (bytes behind the last section) would
// work for the stub, which reads its own file, but a section keeps the file a
// well-formed image whose every byte belongs to the headers or to a section.
// The section header goes into the free space between the section table and
// the first section's raw data; nothing else in the stub moves.
#include "builder/pe.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

enum : uint32_t {
    PE_OFFSET_FIELD = 60,
    FILE_SECTION_COUNT = 6,          // from the PE signature
    FILE_OPTIONAL_SIZE = 20,
    OPTIONAL_HEADER = 24,
    PE32_MAGIC = 0x10B,
    PE32_OPTIONAL_SIZE = 224,        // with all sixteen data directories
    OPT_INITIALIZED_DATA = 8,        // from the optional header
    OPT_SECTION_ALIGNMENT = 32,
    OPT_FILE_ALIGNMENT = 36,
    OPT_SIZE_OF_IMAGE = 56,
    OPT_SIZE_OF_HEADERS = 60,
    OPT_CHECKSUM = 64,
    OPT_CERTIFICATE_ENTRY = 96 + 4 * 8,
    SECTION_HEADER_SIZE = 40,
    SEC_VIRTUAL_SIZE = 8,            // from a section header
    SEC_VIRTUAL_ADDRESS = 12,
    SEC_RAW_SIZE = 16,
    SEC_RAW_POINTER = 20,
    SEC_CHARACTERISTICS = 36,
    SCN_INITIALIZED_DATA = 0x00000040,
    SCN_MEM_READ = 0x40000000,
};

bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

bool IsPeImage(const Bytes& image) {
    if (image.size() < 64 || !HasBytes(image, 0, "MZ", 2)) return false;
    return HasBytes(image, Get32(image, PE_OFFSET_FIELD), "PE\0\0", 4);
}

uint32_t PeFileAlignment(const Bytes& image) {
    return Get32(image, Get32(image, PE_OFFSET_FIELD) + OPTIONAL_HEADER + OPT_FILE_ALIGNMENT);
}

uint32_t AppendPayloadSection(Bytes& image, const Bytes& payload, uint32_t mappedSize) {
    size_t pe = Get32(image, PE_OFFSET_FIELD);
    size_t opt = pe + OPTIONAL_HEADER;
    if (Get16(image, opt) != PE32_MAGIC) throw BuildError("the stub is not a 32-bit (PE32) image");
    if (Get16(image, pe + FILE_OPTIONAL_SIZE) != PE32_OPTIONAL_SIZE)
        throw BuildError("the stub's optional header is not the usual 224 bytes");
    uint32_t fileAlignment = Get32(image, opt + OPT_FILE_ALIGNMENT);
    uint32_t sectionAlignment = Get32(image, opt + OPT_SECTION_ALIGNMENT);
    uint32_t sizeOfHeaders = Get32(image, opt + OPT_SIZE_OF_HEADERS);
    if (!IsPowerOfTwo(fileAlignment) || !IsPowerOfTwo(sectionAlignment))
        throw BuildError("the stub's section or file alignment is not a power of two");
    if (Get32(image, opt + OPT_CERTIFICATE_ENTRY) != 0)
        throw BuildError("the stub is signed; build from an unsigned stub and sign the finished file");

    uint32_t count = Get16(image, pe + FILE_SECTION_COUNT);
    size_t table = opt + PE32_OPTIONAL_SIZE;
    uint64_t rawEnd = sizeOfHeaders, firstRaw = UINT64_MAX, virtualEnd = sizeOfHeaders;
    for (uint32_t i = 0; i < count; i++) {
        size_t s = table + i * SECTION_HEADER_SIZE;
        uint64_t rawSize = Get32(image, s + SEC_RAW_SIZE), rawPointer = Get32(image, s + SEC_RAW_POINTER);
        uint64_t virtualSize = Get32(image, s + SEC_VIRTUAL_SIZE);
        if (rawSize != 0) {
            rawEnd = std::max(rawEnd, rawPointer + rawSize);
            firstRaw = std::min(firstRaw, rawPointer);
        }
        virtualEnd = std::max(virtualEnd, Get32(image, s + SEC_VIRTUAL_ADDRESS) + (virtualSize ? virtualSize : rawSize));
    }
    if (image.size() < rawEnd) throw BuildError("the stub is cut short: its last section ends behind the file's end");
    if (image.size() > rawEnd)
        throw BuildError("the stub has " + std::to_string(image.size() - rawEnd) +
                         " bytes behind its last section (symbols, a signature or other appended data);"
                         " use a stripped, unsigned stub");

    size_t header = table + (size_t)count * SECTION_HEADER_SIZE;
    bool hasRoom = header + SECTION_HEADER_SIZE <= std::min<uint64_t>(sizeOfHeaders, firstRaw) &&
                std::all_of(image.begin() + header, image.begin() + header + SECTION_HEADER_SIZE,
                            [](uint8_t b) { return b == 0; });
    if (!hasRoom)
        throw BuildError("the stub's section table has no room for another section header "
                         "before the first section's data");

    uint64_t rawPointer = AlignUp(rawEnd, fileAlignment);
    uint64_t rawSize = AlignUp(payload.size(), fileAlignment);
    uint64_t virtualAddress = AlignUp(std::max<uint64_t>(virtualEnd, Get32(image, opt + OPT_SIZE_OF_IMAGE)),
                                      sectionAlignment);
    uint64_t sizeOfImage = virtualAddress + AlignUp(mappedSize, sectionAlignment);
    if (rawPointer + rawSize > 0x7FFFFFFF || sizeOfImage > 0x7FFFFFFF)
        throw BuildError("the finished self-extractor would exceed 2 GiB");

    std::memcpy(&image[header], PAYLOAD_SECTION_NAME, 8);
    Put32(image, header + SEC_VIRTUAL_SIZE, mappedSize);
    Put32(image, header + SEC_VIRTUAL_ADDRESS, (uint32_t)virtualAddress);
    Put32(image, header + SEC_RAW_SIZE, (uint32_t)rawSize);
    Put32(image, header + SEC_RAW_POINTER, (uint32_t)rawPointer);
    Put32(image, header + SEC_CHARACTERISTICS, SCN_INITIALIZED_DATA | SCN_MEM_READ);
    Put16(image, pe + FILE_SECTION_COUNT, count + 1);
    Put32(image, opt + OPT_SIZE_OF_IMAGE, (uint32_t)sizeOfImage);
    Put32(image, opt + OPT_INITIALIZED_DATA, Get32(image, opt + OPT_INITIALIZED_DATA) + (uint32_t)rawSize);

    image.resize(rawPointer, 0);
    image.insert(image.end(), payload.begin(), payload.end());
    image.resize(rawPointer + rawSize, 0);
    return (uint32_t)rawPointer;
}

// The image checksum: a 16-bit one's-complement sum over the file with the
// CheckSum field read as zero, plus the file's length.
void UpdatePeChecksum(Bytes& image) {
    size_t field = Get32(image, PE_OFFSET_FIELD) + OPTIONAL_HEADER + OPT_CHECKSUM;
    Put32(image, field, 0);
    uint64_t sum = 0;
    for (size_t i = 0; i < image.size(); i += 2) {
        sum += image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    Put32(image, field, (uint32_t)(sum + image.size()));
}
