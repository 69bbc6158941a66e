// What the stub can read, and how the builder gets an archive there.
//
// The stub walks the archive front to back through its local headers and
// trusts the sizes they hold; it never looks entries up through the central
// directory. It knows only stored and deflated data, traditional and AES
// encryption (method 99 with its extra field, the real method inside),
// a 16-byte data descriptor with its signature (it passes over exactly 16
// bytes behind the data of an entry with bit 3 set), and no ZIP64. Names may
// take all 65,535 bytes their length field can count.
//
// Many tools write archives the walk cannot follow although they are valid:
// streamed output (bit 3 set, zeros in the local header's CRC and sizes, the
// real values in a data descriptor behind the data), descriptors of 12 bytes
// without a signature or of 24 bytes with 64-bit sizes, ZIP64 fields and end
// records that only repeat 32-bit values, bytes in front of the first entry.
// The central directory holds the truth for all of these, so the archive is
// read through it and every entry is checked against its local header; the
// layout (builder/layout.cpp) then writes each entry with real CRC and
// sizes in its local header and, when bit 3 is set, a 16-byte descriptor.
//
// Bit 3 stays set (rather than being cleared and the descriptor dropped):
// for an encrypted entry it decides which byte the password check compares
// (the high byte of the file time instead of the CRC's), and the entry's
// flags stay those its maker wrote.
//
// Repaired, with a note: the forms above; bytes in front of the first entry
// (another program's stub, or a plain concatenation whose central directory
// offsets do not count them: the offsets are shifted by the difference);
// bytes between entries or in front of the central directory that hold no
// local header (padding, stray descriptors, signing blocks). A central
// directory that lists the entries in another order than they lie is
// valid and kept as it is. Refused: anything
// where the central directory and a local header disagree (name, method,
// encryption, a CRC or size that is not zero), a data descriptor that does
// not match the central directory, overlapping entries, and a local header
// that no central directory header lists, which means the central directory
// is stale and dropping or keeping that entry would both be guesses.
#include "builder/zip.h"

#include <algorithm>
#include <string>

#include "archive/entry_name.h"
#include "core/zip_format.h"
#include "decode/zip_aes.h"

namespace {

[[noreturn]] void Refuse(const std::string& why) { throw BuildError(why); }

[[noreturn]] void RefuseEntry(const std::string& name, const std::string& why) {
    throw BuildError("entry '" + ShownName(name) + "': " + why);
}

std::string At(size_t offset) { return "offset " + std::to_string(offset); }

// The end record nearest the end of the file whose comment ends exactly at
// the end; failing that, the last one whose comment fits (trailing bytes).
size_t FindEndRecord(const Bytes& zip) {
    if (zip.size() < END_RECORD_SIZE) Refuse("not a ZIP archive: no end-of-central-directory record");
    size_t lowest = zip.size() > END_RECORD_SIZE + 0xFFFF ? zip.size() - END_RECORD_SIZE - 0xFFFF : 0;
    size_t fitting = SIZE_MAX;
    for (size_t at = zip.size() - END_RECORD_SIZE + 1; at-- > lowest;) {
        if (!HasSignature(zip, at, SIG_END_OF_CENTRAL)) continue;
        size_t end = at + END_RECORD_SIZE + Get16(zip, at + END_COMMENT_LENGTH);
        if (end == zip.size()) return at;
        if (end < zip.size() && fitting == SIZE_MAX) fitting = at;
    }
    if (fitting == SIZE_MAX) Refuse("not a ZIP archive: no end-of-central-directory record");
    return fitting;
}

// The extra field block `id` (ZIP64, AES) inside the extra field at
// [at, at + length), as the offset and length of its data; length SIZE_MAX
// when there is none.
struct ExtraBlock {
    size_t data = 0, length = SIZE_MAX;
    size_t header = 0;  // where the block (id and length) starts
};

ExtraBlock FindExtra(const Bytes& zip, size_t at, size_t length, uint32_t wanted) {
    size_t end = at + length;
    while (end - at >= EXTRA_HEADER_SIZE) {
        uint32_t id = Get16(zip, at), size = Get16(zip, at + 2);
        if (at + EXTRA_HEADER_SIZE + size > end) break;
        if (id == wanted) return ExtraBlock{at + EXTRA_HEADER_SIZE, size, at};
        at += EXTRA_HEADER_SIZE + size;
    }
    return ExtraBlock{};
}

ExtraBlock FindZip64Extra(const Bytes& zip, size_t at, size_t length) {
    return FindExtra(zip, at, length, EXTRA_ZIP64);
}

// The key strength (1 to 3) of an AES entry whose extra field lies at
// [at, at + length): AE-1 or AE-2, and stored, deflated or LZMA inside; 0 when
// its AES field is missing or holds anything else.
uint32_t AesStrength(const Bytes& zip, size_t at, size_t length) {
    AesField aes;
    if (!FindAesField(zip, at, length, &aes)) return 0;
    bool known = (aes.version == AES_AE1 || aes.version == AES_AE2) && aes.vendor == AES_VENDOR_ID &&
                 aes.strength >= 1 && aes.strength <= 3 &&
                 (aes.method == METHOD_STORED || aes.method == METHOD_DEFLATED || aes.method == METHOD_LZMA);
    return known ? aes.strength : 0;
}

// The archive's central directory, where the end record places it.
struct CentralDirectory {
    size_t start, end;      // in the input
    size_t shift;           // added to every offset the archive records
    uint32_t entries;
};

// A ZIP64 end record and locator in front of the end record are dropped when
// they only repeat its values (tools that cannot know the sizes in advance
// write them just in case); any other ZIP64 archive is refused.
size_t SkipRepeatingZip64End(const Bytes& zip, size_t endRecord, std::vector<std::string>& repairs) {
    if (endRecord < END64_LOCATOR_SIZE || !HasSignature(zip, endRecord - END64_LOCATOR_SIZE, SIG_ZIP64_LOCATOR))
        return endRecord;
    size_t locator = endRecord - END64_LOCATOR_SIZE;
    size_t record = locator - END64_RECORD_SIZE;
    if (locator < END64_RECORD_SIZE || !HasSignature(zip, record, SIG_ZIP64_END) ||
        Get64(zip, record + END64_RECORD_LENGTH) != END64_RECORD_SIZE - 12)
        Refuse("ZIP64 archives are not supported (ZIP64 end record of an unknown form)");
    uint64_t entries = Get16(zip, endRecord + END_ENTRIES);
    bool repeats = Get32(zip, locator + END64_LOCATOR_DISK) == 0 && Get32(zip, locator + END64_LOCATOR_DISKS) == 1 &&
                   Get32(zip, record + END64_DISK) == 0 && Get32(zip, record + END64_CENTRAL_DISK) == 0 &&
                   Get64(zip, record + END64_ENTRIES_HERE) == entries && Get64(zip, record + END64_ENTRIES) == entries &&
                   Get64(zip, record + END64_CENTRAL_SIZE) == Get32(zip, endRecord + END_CENTRAL_SIZE) &&
                   Get64(zip, record + END64_CENTRAL_OFFSET) == Get32(zip, endRecord + END_CENTRAL_OFFSET);
    if (!repeats)
        Refuse("ZIP64 archives are not supported (the ZIP64 end record holds other values than the end record)");
    repairs.push_back("dropped the ZIP64 end record and locator, which only repeated the end record");
    return record;
}

CentralDirectory LocateCentralDirectory(const Bytes& zip, size_t endRecord, std::vector<std::string>& repairs) {
    uint32_t disk = Get16(zip, endRecord + END_DISK);
    uint32_t centralDisk = Get16(zip, endRecord + END_CENTRAL_DISK);
    uint32_t entriesHere = Get16(zip, endRecord + END_ENTRIES_HERE);
    uint32_t entries = Get16(zip, endRecord + END_ENTRIES);
    uint64_t size = Get32(zip, endRecord + END_CENTRAL_SIZE);
    uint64_t offset = Get32(zip, endRecord + END_CENTRAL_OFFSET);
    if (disk == 0xFFFF || centralDisk == 0xFFFF || entriesHere == 0xFFFF || entries == 0xFFFF ||
        size == 0xFFFFFFFF || offset == 0xFFFFFFFF)
        Refuse("ZIP64 archives are not supported (end record fields hold 0xFFFF markers)");
    if (disk != 0 || centralDisk != 0 || entriesHere != entries)
        Refuse("spanned or multi-disk archives are not supported");
    if (entries == 0) Refuse("the archive holds no entries");
    size_t end = SkipRepeatingZip64End(zip, endRecord, repairs);
    if (offset + size > end)
        Refuse("damaged archive: the end record places the central directory behind itself");

    // Offsets that do not count bytes in front of the archive are all short
    // by the same amount; failing that, the bytes between the central
    // directory and the end record belong to neither.
    size_t shift = end - (size_t)(offset + size);
    for (size_t tried : {shift, (size_t)0}) {
        if (!HasSignature(zip, offset + tried, SIG_CENTRAL_HEADER)) continue;
        if (tried != shift)
            repairs.push_back("dropped " + std::to_string(shift) +
                              " bytes between the central directory and the end record");
        return CentralDirectory{(size_t)offset + tried, (size_t)(offset + tried + size), tried, entries};
    }
    Refuse("damaged archive: no central directory where the end record says it is");
}

// Which field of the local header disagrees with the central directory, if
// any. With bit 3 set a zero stands for "in the data descriptor"; a ZIP64
// field's 0xFFFFFFFF stands for "in the ZIP64 extra field".
struct LocalValues {
    uint64_t crc, packed, size;
};

bool Agrees(uint64_t local, uint32_t central, bool streamed) {
    return local == central || (streamed && local == 0);
}

// Reads the sizes a local ZIP64 extra field holds for the fields marked
// 0xFFFFFFFF, uncompressed size first.
void ReadLocalZip64(const Bytes& zip, const ExtraBlock& block, LocalValues& v, const std::string& name) {
    size_t at = block.data, end = block.data + block.length;
    for (uint64_t* field : {&v.size, &v.packed}) {
        if (*field != 0xFFFFFFFF) continue;
        if (end - at < 8) RefuseEntry(name, "ZIP64 extra field too short for the sizes it stands for");
        *field = Get64(zip, at);
        at += 8;
    }
}

// The length of the data descriptor at `at` whose values match the central
// directory, 0 when none does. Tried in turn: with and without signature,
// with 32-bit and (behind a ZIP64 local header) 64-bit sizes.
size_t MatchDescriptor(const Bytes& zip, size_t at, size_t limit, const ZipEntry& e, bool wideFirst) {
    struct Form { bool signature, wide; };
    const Form narrowFirst[] = {{true, false}, {false, false}, {true, true}, {false, true}};
    const Form wideForms[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const Form& f : wideFirst ? wideForms : narrowFirst) {
        size_t length = (f.signature ? 4 : 0) + 4 + (f.wide ? 16 : 8);
        if (at > limit || limit - at < length) continue;
        if (f.signature && !HasSignature(zip, at, SIG_DATA_DESCRIPTOR)) continue;
        size_t p = at + (f.signature ? 4 : 0);
        uint64_t packed = f.wide ? Get64(zip, p + 4) : Get32(zip, p + 4);
        uint64_t size = f.wide ? Get64(zip, p + 12) : Get32(zip, p + 8);
        if (Get32(zip, p) == e.crc && packed == e.packed && size == e.size) return length;
    }
    return 0;
}

// What the repairs of single entries add up to.
struct RepairCounts {
    int filledHeaders = 0, rewrittenDescriptors = 0, droppedZip64Fields = 0;
};

// One central directory header at `central` and the local entry it points
// to; checks the two against each other and against what the stub reads.
ZipEntry ReadEntry(const Bytes& zip, size_t central, const CentralDirectory& cd, RepairCounts& counts) {
    if (!HasSignature(zip, central, SIG_CENTRAL_HEADER) || cd.end - central < CENTRAL_HEADER_SIZE)
        Refuse("damaged central directory (a header is missing or cut short)");
    ZipEntry e;
    uint32_t flags = Get16(zip, central + CENTRAL_FLAGS);
    uint32_t method = Get16(zip, central + CENTRAL_METHOD);
    e.crc = Get32(zip, central + CENTRAL_CRC);
    e.packed = Get32(zip, central + CENTRAL_PACKED);
    e.size = Get32(zip, central + CENTRAL_SIZE);
    uint32_t nameLength = Get16(zip, central + CENTRAL_NAME_LENGTH);
    uint32_t extraLength = Get16(zip, central + CENTRAL_EXTRA_LENGTH);
    uint32_t disk = Get16(zip, central + CENTRAL_DISK);
    uint64_t local = Get32(zip, central + CENTRAL_LOCAL_OFFSET);
    e.centralHeader = central;
    e.centralLength = CentralRecordLength(zip.data() + central);
    if (cd.end - central < e.centralLength) Refuse("damaged central directory (a header is cut short)");
    e.name.assign(zip.begin() + central + CENTRAL_HEADER_SIZE,
                  zip.begin() + central + CENTRAL_HEADER_SIZE + nameLength);
    const std::string& name = e.name;

    if (e.packed == 0xFFFFFFFF || e.size == 0xFFFFFFFF || local == 0xFFFFFFFF || disk == 0xFFFF ||
        FindZip64Extra(zip, central + CENTRAL_HEADER_SIZE + nameLength, extraLength).length != SIZE_MAX)
        RefuseEntry(name, "ZIP64 entries are not supported");
    if (disk != 0) Refuse("spanned or multi-disk archives are not supported");
    if (nameLength == 0) Refuse("an entry has an empty name");
    if (method == METHOD_AES) {
        e.aesStrength = AesStrength(zip, central + CENTRAL_HEADER_SIZE + nameLength, extraLength);
        if (!(flags & FLAG_ENCRYPTED) || e.aesStrength == 0)
            RefuseEntry(name, "method 99 (AES) without the encryption flag or an AES extra field that holds "
                              "AE-1 or AE-2, a key of 128, 192 or 256 bits and stored, deflated or LZMA data");
    } else if (method != METHOD_STORED && method != METHOD_DEFLATED && method != METHOD_LZMA) {
        RefuseEntry(name, "compression method " + std::to_string(method) +
                              " is not supported (only 0, stored, 8, deflated, 14, LZMA, and 99, AES-encrypted)");
    }
    if (flags & (FLAG_STRONG_ENCRYPTION | FLAG_MASKED_HEADERS))
        RefuseEntry(name, "strong encryption is not supported (only traditional and AES encryption)");
    if (e.aesStrength && e.packed < e.EncryptionHeader() + ZIP_AES_CODE_SIZE)
        RefuseEntry(name, "AES-encrypted, but shorter than its salt, password verifier and authentication code");
    if ((flags & FLAG_ENCRYPTED) && !e.aesStrength && e.packed < ENCRYPTION_HEADER_SIZE)
        RefuseEntry(name, "encrypted, but shorter than its 12-byte encryption header");
    if (e.isFolder() && e.packed != 0 && e.size != 0)
        RefuseEntry(name, "a folder entry holding data cannot be walked by the self-extractor");

    // The local header.
    e.localHeader = (size_t)(local + cd.shift);
    if (!HasSignature(zip, e.localHeader, SIG_LOCAL_HEADER) || e.localHeader > cd.start ||
        cd.start - e.localHeader < LOCAL_HEADER_SIZE)
        RefuseEntry(name, "no local header at " + At(e.localHeader) + ", where the central directory says it is");
    size_t h = e.localHeader;
    e.flags = Get16(zip, h + LOCAL_FLAGS);
    uint32_t localNameLength = Get16(zip, h + LOCAL_NAME_LENGTH);
    uint32_t localExtraLength = Get16(zip, h + LOCAL_EXTRA_LENGTH);
    size_t extra = h + LOCAL_HEADER_SIZE + localNameLength;
    e.dataStart = extra + localExtraLength;
    if (e.dataStart > cd.start) RefuseEntry(name, "local header runs into the central directory");
    if (localNameLength != nameLength || !std::equal(zip.begin() + h + LOCAL_HEADER_SIZE, zip.begin() + extra,
                                                     zip.begin() + central + CENTRAL_HEADER_SIZE))
        RefuseEntry(name, "the local header at " + At(h) + " names '" +
                              ShownName(std::string(zip.begin() + h + LOCAL_HEADER_SIZE, zip.begin() + extra)) +
                              "' (a stale or damaged central directory)");
    if (Get16(zip, h + LOCAL_METHOD) != method || (e.flags & FLAG_ENCRYPTED) != (flags & FLAG_ENCRYPTED))
        RefuseEntry(name, "method or encryption in the local header disagree with the central directory");
    if (e.aesStrength) {
        ExtraBlock inLocal = FindExtra(zip, extra, localExtraLength, EXTRA_AES);
        ExtraBlock listed = FindExtra(zip, central + CENTRAL_HEADER_SIZE + nameLength, extraLength, EXTRA_AES);
        if (inLocal.length != AES_FIELD_SIZE ||
            !std::equal(zip.begin() + inLocal.data, zip.begin() + inLocal.data + AES_FIELD_SIZE,
                        zip.begin() + listed.data))
            RefuseEntry(name, "the AES extra field of the local header disagrees with the central directory's");
    }

    bool streamed = e.flags & FLAG_DATA_DESCRIPTOR;
    LocalValues v{Get32(zip, h + LOCAL_CRC), Get32(zip, h + LOCAL_PACKED), Get32(zip, h + LOCAL_SIZE)};
    ExtraBlock zip64 = FindZip64Extra(zip, extra, localExtraLength);
    if (zip64.length != SIZE_MAX) ReadLocalZip64(zip, zip64, v, name);
    if (v.packed == 0xFFFFFFFF || v.size == 0xFFFFFFFF) RefuseEntry(name, "ZIP64 entries are not supported");
    if (!Agrees(v.crc, e.crc, streamed) || !Agrees(v.packed, e.packed, streamed) || !Agrees(v.size, e.size, streamed))
        RefuseEntry(name, "sizes or CRC in the local header disagree with the central directory");

    // The data and its descriptor.
    if (cd.start - e.dataStart < e.packed) RefuseEntry(name, "entry data runs into the central directory");
    e.inputEnd = e.dataStart + e.packed;
    if (streamed) {
        size_t length = MatchDescriptor(zip, e.inputEnd, cd.start, e, zip64.length != SIZE_MAX);
        if (length == 0)
            RefuseEntry(name, "bit 3 is set, but no data descriptor behind the data matches the central "
                              "directory's CRC and sizes, so where the entry ends is unknown");
        if (length != DATA_DESCRIPTOR_SIZE) counts.rewrittenDescriptors++;
        e.inputEnd += length;
    }

    // The local record as written out.
    e.localRecord.assign(zip.begin() + h, zip.begin() + extra);
    if (zip64.length != SIZE_MAX) {
        AppendRange(e.localRecord, zip, extra, zip64.header - extra);
        AppendRange(e.localRecord, zip, zip64.data + zip64.length, e.dataStart - zip64.data - zip64.length);
        Put16(e.localRecord, LOCAL_EXTRA_LENGTH, (uint32_t)(e.localRecord.size() - (extra - h)));
        counts.droppedZip64Fields++;
    } else {
        AppendRange(e.localRecord, zip, extra, localExtraLength);
    }
    if (v.crc != e.crc || v.packed != e.packed || v.size != e.size) counts.filledHeaders++;
    Put32(e.localRecord, LOCAL_CRC, e.crc);
    Put32(e.localRecord, LOCAL_PACKED, e.packed);
    Put32(e.localRecord, LOCAL_SIZE, e.size);
    return e;
}

// A local header inside bytes that no entry accounts for: an entry the
// central directory does not list.
size_t FindUnlistedLocalHeader(const Bytes& zip, size_t from, size_t to) {
    for (size_t at = from; at + LOCAL_HEADER_SIZE <= to; at++) {
        if (!HasSignature(zip, at, SIG_LOCAL_HEADER)) continue;
        uint32_t nameLength = Get16(zip, at + LOCAL_NAME_LENGTH);
        if (nameLength != 0 && at + LOCAL_HEADER_SIZE + nameLength + Get16(zip, at + LOCAL_EXTRA_LENGTH) <= to)
            return at;
    }
    return SIZE_MAX;
}

// Bytes at [from, to) that belong to no entry: refused when they hold a
// local header, else counted as dropped.
void CheckUnclaimedBytes(const Bytes& zip, size_t from, size_t to, size_t& dropped) {
    if (from >= to) return;
    size_t stray = FindUnlistedLocalHeader(zip, from, to);
    if (stray != SIZE_MAX)
        Refuse("a local header at " + At(stray) + " that the central directory does not list (the central "
               "directory is stale: rebuild the archive, or repair it with a ZIP tool)");
    dropped += to - from;
}

std::string Plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

bool DecodeStoredName(const Bytes& record, size_t at, uint32_t nameLength, uint32_t extraLength, uint32_t flags,
                      std::string* name) {
    const BYTE* raw = record.data() + at;
    const BYTE* unicode = nullptr;
    unsigned unicodeLength = 0;
    for (size_t e = at + nameLength, end = e + extraLength; end - e >= EXTRA_HEADER_SIZE;) {
        uint32_t tag = Get16(record, e), size = Get16(record, e + 2);
        if (end - e - EXTRA_HEADER_SIZE < size) break;
        if (tag == EXTRA_UNICODE_PATH && !unicode)
            unicode = UnicodePathName(record.data() + e + EXTRA_HEADER_SIZE, size, raw, nameLength, &unicodeLength);
        e += EXTRA_HEADER_SIZE + size;
    }
    std::vector<char> out(3 * ((size_t)nameLength + extraLength) + 8);
    if (DecodeEntryName(raw, nameLength, (flags & FLAG_UTF8_NAME) != 0, unicode, unicodeLength, out.data(),
                        (unsigned)out.size()) != NAME_DECODED)
        return false;
    *name = out.data();
    return true;
}

bool FindAesField(const Bytes& record, size_t at, size_t length, AesField* field) {
    ExtraBlock aes = FindExtra(record, at, length, EXTRA_AES);
    if (aes.length != AES_FIELD_SIZE) return false;
    field->version = Get16(record, aes.data + AES_FIELD_VERSION);
    field->vendor = Get16(record, aes.data + AES_FIELD_VENDOR);
    field->strength = record[aes.data + AES_FIELD_STRENGTH];
    field->method = Get16(record, aes.data + AES_FIELD_METHOD);
    return true;
}

bool DecodeStoredName(const ZipEntry& entry, std::string* name) {
    const Bytes& r = entry.localRecord;
    return DecodeStoredName(r, LOCAL_HEADER_SIZE, Get16(r, LOCAL_NAME_LENGTH), Get16(r, LOCAL_EXTRA_LENGTH),
                            Get16(r, LOCAL_FLAGS), name);
}

std::string ShownName(const std::string& name) {
    if (name.size() <= SHOWN_NAME_LENGTH) return name;
    size_t cut = SHOWN_NAME_LENGTH;
    while (cut > 0 && (name[cut] & 0xC0) == 0x80) cut--;  // not inside a UTF-8 character
    return name.substr(0, cut) + "...";
}

ZipArchive ReadZipArchive(const Bytes& zip) {
    ZipArchive archive;
    archive.endRecord = FindEndRecord(zip);
    archive.endRecordLength = END_RECORD_SIZE + Get16(zip, archive.endRecord + END_COMMENT_LENGTH);
    CentralDirectory cd = LocateCentralDirectory(zip, archive.endRecord, archive.repairs);

    RepairCounts counts;
    size_t central = cd.start;
    for (uint32_t i = 0; i < cd.entries; i++) {
        archive.entries.push_back(ReadEntry(zip, central, cd, counts));
        central += archive.entries.back().centralLength;
    }
    if (central != cd.end) Refuse("the central directory holds more or fewer headers than the end record says");

    // The central directory may list the entries in any order; the walk
    // meets them in the order they lie.
    std::vector<size_t> order(archive.entries.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return archive.entries[a].localHeader < archive.entries[b].localHeader;
    });
    std::vector<ZipEntry> sorted;
    archive.centralOrder.resize(order.size());
    for (size_t i = 0; i < order.size(); i++) {
        archive.centralOrder[order[i]] = i;
        sorted.push_back(std::move(archive.entries[order[i]]));
    }
    archive.entries = std::move(sorted);

    size_t prefix = 0, between = 0;
    CheckUnclaimedBytes(zip, 0, archive.entries.front().localHeader, prefix);
    archive.totalSize = 0;
    archive.encrypted = false;
    for (size_t i = 0; i < archive.entries.size(); i++) {
        const ZipEntry& e = archive.entries[i];
        size_t next = i + 1 < archive.entries.size() ? archive.entries[i + 1].localHeader : cd.start;
        if (e.inputEnd > next)
            Refuse("entries '" + ShownName(e.name) + "' and '" + ShownName(archive.entries[i + 1].name) +
                   "' overlap in the archive");
        CheckUnclaimedBytes(zip, e.inputEnd, next, between);
        archive.totalSize += e.size;
        if (e.encrypted()) archive.encrypted = true;
    }

    std::vector<std::string>& r = archive.repairs;
    if (counts.filledHeaders)
        r.push_back("put the CRC and sizes into " + Plural(counts.filledHeaders, "local header", "local headers"));
    if (counts.rewrittenDescriptors)
        r.push_back("rewrote " + Plural(counts.rewrittenDescriptors, "data descriptor", "data descriptors") +
                    " as 16 bytes with signature");
    if (counts.droppedZip64Fields)
        r.push_back("dropped the ZIP64 extra field of " + Plural(counts.droppedZip64Fields, "local header",
                                                                 "local headers") + " (the sizes fit in 32 bits)");
    if (prefix) r.push_back("dropped " + Plural(prefix, "byte", "bytes") + " in front of the first entry");
    if (between) r.push_back("dropped " + Plural(between, "byte", "bytes") + " that belong to no entry");
    return archive;
}
