// The payload as a real PE section (and the publisher's resources as
// another, builder/resources.cpp).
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
    OPT_DATA_DIRECTORIES = 96,
    OPT_CERTIFICATE_ENTRY = OPT_DATA_DIRECTORIES + 4 * 8,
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

namespace {

// Where the headers and sections of a PE32 image lie, checked for what
// adding a section needs.
struct PeLayout {
    size_t pe, opt, table, nextHeader;
    uint32_t count, fileAlignment, sectionAlignment;
    uint64_t rawEnd, nextVirtual;
};

PeLayout ReadLayout(const Bytes& image) {
    PeLayout l;
    l.pe = Get32(image, PE_OFFSET_FIELD);
    l.opt = l.pe + OPTIONAL_HEADER;
    if (Get16(image, l.opt) != PE32_MAGIC) throw BuildError("the stub is not a 32-bit (PE32) image");
    if (Get16(image, l.pe + FILE_OPTIONAL_SIZE) != PE32_OPTIONAL_SIZE)
        throw BuildError("the stub's optional header is not the usual 224 bytes");
    l.fileAlignment = Get32(image, l.opt + OPT_FILE_ALIGNMENT);
    l.sectionAlignment = Get32(image, l.opt + OPT_SECTION_ALIGNMENT);
    uint32_t sizeOfHeaders = Get32(image, l.opt + OPT_SIZE_OF_HEADERS);
    if (!IsPowerOfTwo(l.fileAlignment) || !IsPowerOfTwo(l.sectionAlignment))
        throw BuildError("the stub's section or file alignment is not a power of two");
    if (Get32(image, l.opt + OPT_CERTIFICATE_ENTRY) != 0)
        throw BuildError("the stub is signed; build from an unsigned stub and sign the finished file");

    l.count = Get16(image, l.pe + FILE_SECTION_COUNT);
    l.table = l.opt + PE32_OPTIONAL_SIZE;
    uint64_t firstRaw = UINT64_MAX, virtualEnd = sizeOfHeaders;
    l.rawEnd = sizeOfHeaders;
    for (uint32_t i = 0; i < l.count; i++) {
        size_t s = l.table + i * SECTION_HEADER_SIZE;
        uint64_t rawSize = Get32(image, s + SEC_RAW_SIZE), rawPointer = Get32(image, s + SEC_RAW_POINTER);
        uint64_t virtualSize = Get32(image, s + SEC_VIRTUAL_SIZE);
        if (rawSize != 0) {
            l.rawEnd = std::max(l.rawEnd, rawPointer + rawSize);
            firstRaw = std::min(firstRaw, rawPointer);
        }
        virtualEnd =
            std::max(virtualEnd, Get32(image, s + SEC_VIRTUAL_ADDRESS) + (virtualSize ? virtualSize : rawSize));
    }
    if (image.size() < l.rawEnd) throw BuildError("the stub is cut short: its last section ends behind the file's end");
    if (image.size() > l.rawEnd)
        throw BuildError("the stub has " + std::to_string(image.size() - l.rawEnd) +
                         " bytes behind its last section (symbols, a signature or other appended data);"
                         " use a stripped, unsigned stub");

    l.nextHeader = l.table + (size_t)l.count * SECTION_HEADER_SIZE;
    bool hasRoom = l.nextHeader + SECTION_HEADER_SIZE <= std::min<uint64_t>(sizeOfHeaders, firstRaw) &&
                std::all_of(image.begin() + l.nextHeader, image.begin() + l.nextHeader + SECTION_HEADER_SIZE,
                            [](uint8_t b) { return b == 0; });
    if (!hasRoom)
        throw BuildError("the stub's section table has no room for another section header "
                         "before the first section's data");
    l.nextVirtual = AlignUp(std::max<uint64_t>(virtualEnd, Get32(image, l.opt + OPT_SIZE_OF_IMAGE)),
                            l.sectionAlignment);
    return l;
}

}  // namespace

uint32_t NextSectionAddress(const Bytes& image) {
    return (uint32_t)ReadLayout(image).nextVirtual;
}

uint32_t AppendSection(Bytes& image, const char* name, const Bytes& data, uint32_t mappedSize) {
    PeLayout l = ReadLayout(image);
    uint64_t rawPointer = AlignUp(l.rawEnd, l.fileAlignment);
    uint64_t rawSize = AlignUp(data.size(), l.fileAlignment);
    uint64_t sizeOfImage = l.nextVirtual + AlignUp(mappedSize, l.sectionAlignment);
    if (rawPointer + rawSize > 0x7FFFFFFF || sizeOfImage > 0x7FFFFFFF)
        throw BuildError("the finished self-extractor would exceed 2 GiB");

    size_t header = l.nextHeader;
    std::memcpy(&image[header], name, 8);
    Put32(image, header + SEC_VIRTUAL_SIZE, mappedSize);
    Put32(image, header + SEC_VIRTUAL_ADDRESS, (uint32_t)l.nextVirtual);
    Put32(image, header + SEC_RAW_SIZE, (uint32_t)rawSize);
    Put32(image, header + SEC_RAW_POINTER, (uint32_t)rawPointer);
    Put32(image, header + SEC_CHARACTERISTICS, SCN_INITIALIZED_DATA | SCN_MEM_READ);
    Put16(image, l.pe + FILE_SECTION_COUNT, l.count + 1);
    Put32(image, l.opt + OPT_SIZE_OF_IMAGE, (uint32_t)sizeOfImage);
    Put32(image, l.opt + OPT_INITIALIZED_DATA, Get32(image, l.opt + OPT_INITIALIZED_DATA) + (uint32_t)rawSize);

    image.resize(rawPointer, 0);
    image.insert(image.end(), data.begin(), data.end());
    image.resize(rawPointer + rawSize, 0);
    return (uint32_t)rawPointer;
}

uint32_t AppendPayloadSection(Bytes& image, const Bytes& payload, uint32_t mappedSize) {
    return AppendSection(image, PAYLOAD_SECTION_NAME, payload, mappedSize);
}

DataDirectory GetDataDirectory(const Bytes& image, uint32_t index) {
    size_t at = Get32(image, PE_OFFSET_FIELD) + OPTIONAL_HEADER + OPT_DATA_DIRECTORIES + 8 * index;
    return DataDirectory{Get32(image, at), Get32(image, at + 4)};
}

void SetDataDirectory(Bytes& image, uint32_t index, DataDirectory directory) {
    size_t at = Get32(image, PE_OFFSET_FIELD) + OPTIONAL_HEADER + OPT_DATA_DIRECTORIES + 8 * index;
    Put32(image, at, directory.address);
    Put32(image, at + 4, directory.size);
}

bool AddressToOffset(const Bytes& image, uint32_t address, uint32_t length, size_t* offset) {
    size_t pe = Get32(image, PE_OFFSET_FIELD);
    uint32_t count = Get16(image, pe + FILE_SECTION_COUNT);
    size_t table = pe + OPTIONAL_HEADER + Get16(image, pe + FILE_OPTIONAL_SIZE);
    for (uint32_t i = 0; i < count; i++) {
        size_t s = table + i * SECTION_HEADER_SIZE;
        uint64_t start = Get32(image, s + SEC_VIRTUAL_ADDRESS), raw = Get32(image, s + SEC_RAW_SIZE);
        if (address < start || (uint64_t)address + length > start + raw) continue;
        uint64_t at = Get32(image, s + SEC_RAW_POINTER) + (address - start);
        if (at + length > image.size()) return false;
        *offset = (size_t)at;
        return true;
    }
    return false;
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
