// Unix modes from the central directory (see central_modes.h). The records
// are read into one block and sorted by stored name, then CRC, so that the
// walker's hand-over finds its entry by a binary search.
#include "archive/central_modes.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/zip_format.h"
#include "core/path_text.h"
#include "platform/system_text.h"
#include "platform/win32_api.h"
#include "core/sfx_context.h"
#include "core/stub_record.h"

enum : uint32_t {
    // The Unix mode word: file type and permission bits.
    UNIX_TYPE = 0170000,
    UNIX_FOLDER = 0040000,
    UNIX_FILE = 0100000,
};

static BYTE* central;            // the central directory as read
static const BYTE** records;     // its records, sorted by name, then CRC
static unsigned recordCount;
static const BYTE* current;      // the record of the entry being unzipped

static bool IsSignature(const BYTE* p, ZipSignature which) { return memcmp(p, sfx.input.signatures[which], 4) == 0; }

static const BYTE* NameOf(const BYTE* record) { return record + CENTRAL_HEADER_SIZE; }
static unsigned NameLengthOf(const BYTE* record) { return ReadU16(record + CENTRAL_NAME_LENGTH); }
static uint32_t CrcOf(const BYTE* record) { return ReadU32(record + CENTRAL_CRC); }

static int CompareNames(const BYTE* a, unsigned aLength, const BYTE* b, unsigned bLength) {
    int order = memcmp(a, b, aLength < bLength ? aLength : bLength);
    if (order) return order;
    return aLength < bLength ? -1 : aLength > bLength;
}

static int CompareRecords(const void* left, const void* right) {
    const BYTE* a = *(const BYTE* const*)left;
    const BYTE* b = *(const BYTE* const*)right;
    int order = CompareNames(NameOf(a), NameLengthOf(a), NameOf(b), NameLengthOf(b));
    if (order) return order;
    return CrcOf(a) < CrcOf(b) ? -1 : CrcOf(a) > CrcOf(b);
}

// Reads the central directory that ends at the end record into `central`;
// its size, or 0 when it cannot be read.
static uint32_t ReadCentralDirectory() {
    uint32_t end = RecordEocdOffset();
    if (sfx.config.spanned || end == 0) return 0;
    HFILE file = OpenFileUtf8(sfx.config.selfPath, OF_READ | OF_SHARE_DENY_WRITE);
    if (file == HFILE_ERROR) return 0;
    BYTE record[END_RECORD_SIZE];
    uint32_t size = 0;
    if ((uint32_t)_llseek(file, (LONG)end, FILE_BEGIN) == end && _lread(file, record, sizeof record) == sizeof record &&
        IsSignature(record, SIG_END_OF_CENTRAL))
        size = ReadU32(record + END_CENTRAL_SIZE);
    // The directory lies right in front of its end record, wherever its
    // recorded offset counts from.
    if (size == 0 || size > end || (uint32_t)_llseek(file, (LONG)(end - size), FILE_BEGIN) != end - size ||
        !(central = (BYTE*)GlobalAlloc(GMEM_FIXED, size)) || _lread(file, central, size) != size)
        size = 0;
    _lclose(file);
    return size;
}

void LoadCentralModes() {
    FreeCentralModes();
    uint32_t size = ReadCentralDirectory();
    if (size == 0) {
        FreeCentralModes();
        return;
    }
    records = (const BYTE**)GlobalAlloc(GMEM_FIXED, (size / CENTRAL_HEADER_SIZE + 1) * sizeof *records);
    if (!records) {
        FreeCentralModes();
        return;
    }
    // Records up to the first that is cut short or is none.
    for (uint32_t at = 0; at + CENTRAL_HEADER_SIZE <= size && IsSignature(central + at, SIG_CENTRAL_HEADER);) {
        const BYTE* record = central + at;
        uint32_t length = CentralRecordLength(record);
        if (length > size - at) break;
        records[recordCount++] = record;
        at += length;
    }
    qsort(records, recordCount, sizeof *records, CompareRecords);
}

void FreeCentralModes() {
    if (records) GlobalFree((HGLOBAL)records);
    if (central) GlobalFree(central);
    records = nullptr;
    central = nullptr;
    recordCount = 0;
    current = nullptr;
}

// The entry's record: the first of its stored name with its CRC (any, when
// the CRC is unknown), else the first of its name; none when no record has
// its name.
void NoteEntryForModes(const uint8_t* storedName, unsigned nameLength, uint32_t crc, bool crcKnown) {
    unsigned low = 0, high = recordCount;
    while (low < high) {
        unsigned middle = low + (high - low) / 2;
        const BYTE* r = records[middle];
        if (CompareNames(NameOf(r), NameLengthOf(r), storedName, nameLength) < 0) low = middle + 1;
        else high = middle;
    }
    current = nullptr;
    for (unsigned i = low; i < recordCount; i++) {
        const BYTE* r = records[i];
        if (CompareNames(NameOf(r), NameLengthOf(r), storedName, nameLength) != 0) break;
        if (!crcKnown || CrcOf(r) == crc) {
            current = r;
            return;
        }
        if (!current) current = r;
    }
}

// A path with every run of separators as one backslash and none at its end.
static std::string PathKey(const std::string& path) {
    std::string key;
    for (char c : path) {
        bool separator = IsSeparator(c);
        if (separator && !key.empty() && key.back() == '\\') continue;
        key += separator ? '\\' : c;
    }
    if (!key.empty() && key.back() == '\\') key.pop_back();
    return key;
}

// Whether `path` is the folder a folder entry stands for: the Unzip-to
// folder and the entry's name (still as stored, not yet composed).
static bool IsEntryFolder(const char* path) {
    return PathKey(path) == PathKey(std::string(sfx.config.targetFolder) + "\\" + sfx.names.entryName);
}

int CurrentEntryMode(const char* windowsPath, bool folder) {
    const BYTE* record = current;
    if (!record || record[CENTRAL_HOST] != HOST_UNIX) return -1;
    uint32_t mode = ReadU32(record + CENTRAL_EXTERNAL_ATTRIBUTES) >> 16;
    uint32_t type = mode & UNIX_TYPE;
    unsigned length = NameLengthOf(record);
    bool folderEntry = length > 0 && IsSeparator((char)NameOf(record)[length - 1]);
    if (mode == 0 || folder != folderEntry) return -1;
    if (folder && ((type != 0 && type != UNIX_FOLDER) || !IsEntryFolder(windowsPath))) return -1;
    if (!folder && type != 0 && type != UNIX_FILE) return -1;
    return (int)(mode & 07777);
}
