// Reads a ZIP archive through its central directory and checks every entry
// against its local header, gathering what it takes to write the archive out
// in the form the self-extractor walks (builder/layout.h).
#pragma once

#include <string>
#include <vector>

#include "builder/bytes.h"

struct ZipEntry {
    std::string name;
    // The local header, name and extra field as they are written out: the
    // original bytes with the real CRC and sizes, and without a ZIP64 field.
    Bytes localRecord;
    size_t localHeader;     // where the local header lies in the input
    size_t dataStart;       // where the entry's data lies in the input
    size_t inputEnd;        // behind its data and data descriptor in the input
    uint32_t flags;         // the local header's general purpose flags
    uint32_t crc, packed, size;
    size_t centralHeader;   // where its central directory header lies in the input
    size_t centralLength;   // that header with its name, extra field and comment
    uint32_t aesStrength = 0;  // an AES entry (method 99): 1 to 3 for AES-128, 192, 256

    // What the stub reads in front of the encrypted data: the 12-byte
    // header of the traditional method, or an AES entry's salt and
    // password verifier.
    size_t EncryptionHeader() const {
        return aesStrength ? 4 + 4 * aesStrength + 2 : encrypted() ? (size_t)ENCRYPTION_HEADER_SIZE : 0;
    }

    bool encrypted() const { return flags & FLAG_ENCRYPTED; }
    bool hasDescriptor() const { return flags & FLAG_DATA_DESCRIPTOR; }
    bool isFolder() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
};

struct ZipArchive {
    std::vector<ZipEntry> entries;      // in the order of their local headers
    std::vector<size_t> centralOrder;   // indexes into entries, in central directory order
    size_t endRecord;                   // where the end record lies in the input
    size_t endRecordLength;             // with its comment
    uint64_t totalSize;                 // the entries' uncompressed sizes added up
    bool encrypted;                     // some entry is encrypted
    // What writing the archive out changes, one line each; empty when the
    // input is already in the walkable form and is written unchanged.
    std::vector<std::string> repairs;
};

// A name as messages show it: a long one cut to its first
// SHOWN_NAME_LENGTH bytes (never inside a UTF-8 character) and "...".
enum : size_t { SHOWN_NAME_LENGTH = 200 };
std::string ShownName(const std::string& name);

// The name that `nameLength` bytes at `at` in `record`, with the extra field
// of `extraLength` bytes behind them and the general purpose `flags`, give
// as the self-extractor decodes it (flag bit 11, a Unicode Path field, or
// the ANSI code page; archive/entry_name.h). False when it is flagged or
// recorded as UTF-8 and is not.
bool DecodeStoredName(const Bytes& record, size_t at, uint32_t nameLength, uint32_t extraLength, uint32_t flags,
                      std::string* name);
// ...the name of an entry that ReadZipArchive read, from its local header.
bool DecodeStoredName(const ZipEntry& entry, std::string* name);

// The AES extra field (0x9901) of an encrypted entry: the vendor version
// (AE-1, AE-2), the vendor id, the key strength and the real method.
struct AesField {
    uint32_t version, vendor, strength, method;
};
// ...inside the extra field at [at, at + length) of `record`; false when it
// has no AES field of the right length.
bool FindAesField(const Bytes& record, size_t at, size_t length, AesField* field);

// Throws BuildError naming the reason (and the entry) when the archive holds
// anything the self-extractor cannot read, or when the central directory and
// the local headers disagree in a way that leaves an entry's extent in doubt.
ZipArchive ReadZipArchive(const Bytes& zip);
