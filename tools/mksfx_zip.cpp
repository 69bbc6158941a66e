// What the stub can read, and why the builder insists on it.
//
// The stub walks the archive front to back through its local headers and
// trusts the sizes they hold; it never looks entries up through the central
// directory. So every local header must carry the real sizes and CRC, the
// entries must follow one another with nothing between them, and the central
// directory and end record must follow the last entry. On top of that the
// stub knows only stored and deflated data, names of at most 200 bytes, a
// 16-byte data descriptor with its signature, one disk, and no ZIP64.
#include "tools/mksfx_zip.h"

#include <algorithm>
#include <string>

namespace {

enum : uint32_t {
    LOCAL_HEADER_SIZE = 30,
    CENTRAL_HEADER_SIZE = 46,
    END_RECORD_SIZE = 22,
    END64_LOCATOR_SIZE = 20,
    DATA_DESCRIPTOR_SIZE = 16,
    MAX_NAME_LENGTH = 200,
    ZIP64_EXTRA_ID = 0x0001,
    FLAG_ENCRYPTED = 0x0001,
    FLAG_DATA_DESCRIPTOR = 0x0008,
    FLAG_STRONG_ENCRYPTION = 0x0040,
    FLAG_MASKED_HEADERS = 0x2000,
    METHOD_STORED = 0,
    METHOD_DEFLATED = 8,
};

const char SIG_LOCAL[] = "PK\x03\x04";
const char SIG_CENTRAL[] = "PK\x01\x02";
const char SIG_END[] = "PK\x05\x06";
const char SIG_END64_LOCATOR[] = "PK\x06\x07";
const char SIG_DESCRIPTOR[] = "PK\x07\x08";

[[noreturn]] void Refuse(const std::string& why) { throw BuildError(why); }

[[noreturn]] void RefuseEntry(const std::string& name, const std::string& why) {
    throw BuildError("entry '" + name + "': " + why);
}

// The end record nearest the end of the file whose comment ends exactly at
// the end; failing that, the last one whose comment fits (trailing bytes).
size_t FindEndRecord(const Bytes& zip) {
    if (zip.size() < END_RECORD_SIZE) Refuse("not a ZIP archive: no end-of-central-directory record");
    size_t lowest = zip.size() > END_RECORD_SIZE + 0xFFFF ? zip.size() - END_RECORD_SIZE - 0xFFFF : 0;
    size_t fitting = SIZE_MAX;
    for (size_t at = zip.size() - END_RECORD_SIZE + 1; at-- > lowest;) {
        if (!HasBytes(zip, at, SIG_END, 4)) continue;
        size_t end = at + END_RECORD_SIZE + Get16(zip, at + 20);
        if (end == zip.size()) return at;
        if (end < zip.size() && fitting == SIZE_MAX) fitting = at;
    }
    if (fitting == SIZE_MAX) Refuse("not a ZIP archive: no end-of-central-directory record");
    return fitting;
}

bool HasZip64Extra(const Bytes& zip, size_t at, size_t length) {
    size_t end = at + length;
    while (end - at >= 4) {
        uint32_t id = Get16(zip, at), size = Get16(zip, at + 2);
        if (id == ZIP64_EXTRA_ID) return true;
        at += 4 + size;
        if (at > end) break;
    }
    return false;
}

bool IsFolderName(const std::string& name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// One central directory header and the local entry it describes; `expected`
// is where the entry must start (right behind the one before). Returns the
// offset behind the entry.
size_t CheckEntry(const Bytes& zip, size_t central, size_t expected, size_t centralStart,
                  ArchiveFacts& facts) {
    if (!HasBytes(zip, central, SIG_CENTRAL, 4) || zip.size() - central < CENTRAL_HEADER_SIZE)
        Refuse("damaged central directory (a header is missing or cut short)");
    uint32_t flags = Get16(zip, central + 8);
    uint32_t method = Get16(zip, central + 10);
    uint32_t crc = Get32(zip, central + 16);
    uint32_t packed = Get32(zip, central + 20);
    uint32_t size = Get32(zip, central + 24);
    uint32_t nameLength = Get16(zip, central + 28);
    uint32_t extraLength = Get16(zip, central + 30);
    uint32_t disk = Get16(zip, central + 34);
    uint32_t local = Get32(zip, central + 42);
    if (zip.size() - central - CENTRAL_HEADER_SIZE < nameLength)
        Refuse("damaged central directory (a name is cut short)");
    std::string name(zip.begin() + central + CENTRAL_HEADER_SIZE,
                     zip.begin() + central + CENTRAL_HEADER_SIZE + nameLength);

    if (packed == 0xFFFFFFFF || size == 0xFFFFFFFF || local == 0xFFFFFFFF || disk == 0xFFFF ||
        HasZip64Extra(zip, central + CENTRAL_HEADER_SIZE + nameLength,
                      std::min<size_t>(extraLength, zip.size() - central - CENTRAL_HEADER_SIZE - nameLength)))
        RefuseEntry(name, "ZIP64 entries are not supported");
    if (disk != 0) Refuse("spanned or multi-disk archives are not supported");
    if (nameLength == 0) Refuse("an entry has an empty name");
    if (nameLength > MAX_NAME_LENGTH)
        RefuseEntry(name, "name is " + std::to_string(nameLength) + " bytes long; at most " +
                              std::to_string(MAX_NAME_LENGTH) + " are supported");
    if (method != METHOD_STORED && method != METHOD_DEFLATED)
        RefuseEntry(name, "compression method " + std::to_string(method) +
                              " is not supported (only 0, stored, and 8, deflated)");
    if (flags & (FLAG_STRONG_ENCRYPTION | FLAG_MASKED_HEADERS))
        RefuseEntry(name, "strong encryption is not supported (only traditional encryption)");
    if (local != expected)
        RefuseEntry(name, "local header at offset " + std::to_string(local) + ", but the entry before ends at " +
                              std::to_string(expected) +
                              " (entries out of order, or bytes between them, which the self-extractor cannot walk)");

    if (!HasBytes(zip, local, SIG_LOCAL, 4) || centralStart - local < LOCAL_HEADER_SIZE)
        RefuseEntry(name, "no local header where the central directory says it is");
    uint32_t localFlags = Get16(zip, local + 6);
    uint32_t localMethod = Get16(zip, local + 8);
    uint32_t localCrc = Get32(zip, local + 14);
    uint32_t localPacked = Get32(zip, local + 18);
    uint32_t localSize = Get32(zip, local + 22);
    uint32_t localNameLength = Get16(zip, local + 26);
    uint32_t localExtraLength = Get16(zip, local + 28);
    uint64_t dataStart = (uint64_t)local + LOCAL_HEADER_SIZE + localNameLength + localExtraLength;
    if (localPacked == 0xFFFFFFFF || localSize == 0xFFFFFFFF ||
        (dataStart <= centralStart && HasZip64Extra(zip, dataStart - localExtraLength, localExtraLength)))
        RefuseEntry(name, "ZIP64 entries are not supported");
    if (localPacked != packed || localSize != size || localCrc != crc) {
        if (localFlags & FLAG_DATA_DESCRIPTOR)
            RefuseEntry(name, "sizes and CRC are only in a data descriptor behind the data, "
                              "not in the local header; not supported yet");
        RefuseEntry(name, "sizes or CRC in the local header disagree with the central directory");
    }
    // Bit 3 may differ: the stub goes by the local header, and where the
    // entry ends is checked below.
    if (localMethod != method || (localFlags & FLAG_ENCRYPTED) != (flags & FLAG_ENCRYPTED))
        RefuseEntry(name, "method or encryption in the local header disagree with the central directory");
    if (localNameLength > MAX_NAME_LENGTH)
        RefuseEntry(name, "local name is " + std::to_string(localNameLength) + " bytes long; at most " +
                              std::to_string(MAX_NAME_LENGTH) + " are supported");

    uint64_t end = dataStart + packed;
    if (IsFolderName(name) && packed != 0 && size != 0)
        RefuseEntry(name, "a folder entry holding data cannot be walked by the self-extractor");
    if (localFlags & FLAG_DATA_DESCRIPTOR) {
        if (end + 4 > centralStart || !HasBytes(zip, end, SIG_DESCRIPTOR, 4))
            RefuseEntry(name, "data descriptor without its signature; the self-extractor expects 16 bytes");
        end += DATA_DESCRIPTOR_SIZE;
    }
    if (end > centralStart) RefuseEntry(name, "entry data runs into the central directory");

    facts.totalSize += size;
    if (flags & FLAG_ENCRYPTED) facts.encrypted = true;
    return (size_t)end;
}

}  // namespace

ArchiveFacts CheckArchive(const Bytes& zip) {
    size_t endRecord = FindEndRecord(zip);
    if (endRecord >= END64_LOCATOR_SIZE && HasBytes(zip, endRecord - END64_LOCATOR_SIZE, SIG_END64_LOCATOR, 4))
        Refuse("ZIP64 archives are not supported (ZIP64 end-of-central-directory locator)");
    uint32_t disk = Get16(zip, endRecord + 4);
    uint32_t centralDisk = Get16(zip, endRecord + 6);
    uint32_t entriesHere = Get16(zip, endRecord + 8);
    uint32_t entries = Get16(zip, endRecord + 10);
    uint32_t centralSize = Get32(zip, endRecord + 12);
    uint32_t centralStart = Get32(zip, endRecord + 16);
    if (disk == 0xFFFF || centralDisk == 0xFFFF || entriesHere == 0xFFFF || entries == 0xFFFF ||
        centralSize == 0xFFFFFFFF || centralStart == 0xFFFFFFFF)
        Refuse("ZIP64 archives are not supported (end record fields hold 0xFFFF markers)");
    if (disk != 0 || centralDisk != 0 || entriesHere != entries)
        Refuse("spanned or multi-disk archives are not supported");
    if ((uint64_t)centralStart + centralSize != endRecord)
        Refuse("the central directory does not end at the end record (bytes in front of the archive, "
               "or between its records, which the self-extractor cannot walk)");
    if (!HasBytes(zip, 0, SIG_LOCAL, 4))
        Refuse(entries == 0 ? "the archive holds no entries"
                            : "not a ZIP archive the self-extractor can walk: it does not begin with a local file header");

    ArchiveFacts facts{(uint32_t)endRecord, 0, false};
    size_t central = centralStart;
    size_t entryEnd = 0;
    for (uint32_t i = 0; i < entries; i++) {
        entryEnd = CheckEntry(zip, central, entryEnd, centralStart, facts);
        central += CENTRAL_HEADER_SIZE + Get16(zip, central + 28) + Get16(zip, central + 30) +
                   Get16(zip, central + 32);
    }
    if (entryEnd != centralStart)
        Refuse("bytes between the last entry and the central directory, which the self-extractor cannot walk");
    if (central != endRecord)
        Refuse("the central directory holds more or fewer headers than the end record says");
    return facts;
}
