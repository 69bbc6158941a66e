// Reading a self-extractor back: its stub record, configuration block and
// archive, found where the stub finds them (startup/self_check.cpp,
// startup/startup.cpp, archive/walker.cpp).
//
// --verify fails on what makes the stub stop, and on data that does not
// decode to its CRC; it decodes with libdeflate and liblzma (zlib in the
// Windows build, builder/compress.h), not with the stub's own decoders, so
// that it is a second opinion on the packed data (the Windows build, having
// no liblzma, decodes LZMA with the stub's decoder). AES entries are
// decrypted and their authentication codes checked with the stub's own code
// (decode/zip_aes.h), so that what --verify accepts the stub accepts: the
// builder encrypts with the system's library (builder/aes_writer.h). A spanned set
// is refused: its entries lie on other disks.
#include "builder/readback.h"
#include "builder/resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

#include "archive/entry_name.h"
#include "core/zip_format.h"
#include "builder/compress.h"
#include "builder/compress_lzma.h"
#include "builder/crc_locate.h"
#include "builder/crypt.h"
#include "builder/files.h"
#include "builder/licence.h"
#include "builder/zip.h"
#include "decode/crc32.h"
#include "decode/zip_aes.h"
#include "core/header_check.h"
#include "core/sfx_context.h"
#include "platform/unicode_text.h"

namespace {

const char RECORD_MAGIC[] = {SFX_RECORD_MAGIC_BYTES};

struct Record {
    size_t at;
    uint32_t crc, archive, config, eocd, total, flags, check;
    uint32_t marker;
};

struct Entry {
    std::string name;      // UTF-8
    size_t header;         // where its local header lies
    size_t data;           // where its data (with any encryption header) lies
    uint32_t flags, method, time, date, crc, packed, size;
    bool aes = false;      // method 99 with an AES extra field of the right length
    AesField aesField{};

    bool encrypted() const { return flags & FLAG_ENCRYPTED; }
    bool folder() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
};

// A check that fails: the reason, which main() prints after the path.
struct CheckFailed : BuildError {
    using BuildError::BuildError;
};

// The record is the first copy of the magic in the file, as for the stub.
Record ReadRecord(const Bytes& image) {
    for (size_t at = 0; at + RECORD_SIZE <= image.size(); at++) {
        if (!HasBytes(image, at, RECORD_MAGIC, RECORD_MAGIC_SIZE)) continue;
        Record r;
        r.at = at;
        r.crc = Get32(image, at + RECORD_STUB_CRC);
        r.archive = Get32(image, at + RECORD_ARCHIVE_OFFSET);
        r.config = Get32(image, at + RECORD_CONFIG_OFFSET);
        r.eocd = Get32(image, at + RECORD_EOCD_OFFSET);
        r.total = Get32(image, at + RECORD_TOTAL_SIZE);
        r.flags = Get32(image, at + RECORD_FLAGS);
        r.marker = Get16(image, at + RECORD_COMPLETION_MARKER);
        r.check = Get32(image, at + RECORD_HEADER_CHECK);
        if (r.archive == 0 && r.config == 0)
            throw CheckFailed("a stub that holds no archive: its record was never filled in (not built by mksfx)");
        return r;
    }
    throw CheckFailed("not a self-extractor: no stub record found");
}

// What lies at `offset` of the image, for messages.
std::string Region(const Record& r, size_t offset) {
    if (offset >= r.at && offset < r.at + RECORD_SIZE)
        return "the stub record, byte " + std::to_string(offset - r.at);
    if (r.config && offset >= r.config && offset < r.archive)
        return std::string(r.flags & SFX_FLAG_LICENCE ? "the configuration and licence blocks"
                                                      : "the configuration block") +
               ", byte " + std::to_string(offset - r.config);
    return "the stub";
}

// The start-up checks, in the stub's order.
void CheckStubCrc(const Bytes& image, const Record& r, std::ostream& log) {
    if (r.archive > image.size() || r.archive < r.at + RECORD_SIZE)
        throw CheckFailed("the record's archive offset " + std::to_string(r.archive) + " lies outside the file");
    if (r.crc == 0) {
        log << "stub CRC: none stored (built with --no-crc): the stub and configuration are not checked\n";
        return;
    }
    Bytes prefix(image.begin(), image.begin() + r.archive);
    Put32(prefix, r.at + RECORD_STUB_CRC, 0);
    uint32_t start = 0;
    if (r.flags & SFX_FLAG_CRC_AFTER_HEADERS) {
        start = CrcStartAfterHeaders(prefix.data(), prefix.size());
        if (start == 0) throw CheckFailed("stub CRC: the record asks to start behind PE headers the file lacks");
    }
    uint32_t crc = ~UpdateCrc(0xFFFFFFFFu, prefix.data() + start, prefix.size() - start);
    if (crc == r.crc) {
        char value[16];
        std::snprintf(value, sizeof value, "%08x", crc);
        log << "stub CRC: ok (" << value << " over bytes " << start << " to " << r.archive << ")\n";
        return;
    }
    size_t changed;
    std::string where = "the stub or its configuration block changed";
    if (LocateChangedByte(r.crc, crc, prefix.size() - start, &changed)) {
        changed += start;
        where = "a changed byte at offset " + std::to_string(changed) + ", in " + Region(r, changed) +
                ", would explain it";
    }
    char values[64];
    std::snprintf(values, sizeof values, "stored %08x, computed %08x", r.crc, crc);
    throw CheckFailed(std::string("the stub CRC does not match (") + values + "): " + where);
}

// The licence block, with SFX_FLAG_LICENCE: its text, then the text's
// length in four bytes, right before the archive.
struct Licence {
    uint32_t at;      // where the text starts and the configuration strings end
    uint32_t length;  // 0: no licence
};

// Where the stub finds the licence; a length it does not take fails.
Licence FindLicence(const Bytes& image, const Record& r) {
    if (!(r.flags & SFX_FLAG_LICENCE) || r.config == 0) return Licence{r.archive, 0};
    if (r.archive < 4 || r.archive > image.size())
        throw CheckFailed("the licence block: no room for its length before the archive");
    uint32_t length = Get32(image, r.archive - 4);
    if (length == 0 || length > LICENCE_TEXT_LIMIT || length > r.archive - 4)
        throw CheckFailed("the licence block: its text is said to take " + std::to_string(length) +
                          " bytes; the stub takes 1 to " + std::to_string(LICENCE_TEXT_LIMIT) +
                          " bytes that lie behind the configuration strings");
    return Licence{r.archive - 4 - length, length};
}

void CheckConfigBlock(const Bytes& image, const Record& r, std::ostream& log) {
    if (r.config == 0) return;
    Licence licence = FindLicence(image, r);
    uint32_t end = licence.at;
    uint32_t limit = ConfigBlockLimit(r.flags);
    if (end <= r.config || end - r.config > limit)
        throw CheckFailed("the configuration block (offset " + std::to_string(r.config) + " to " +
                          std::to_string(end) + ") is not where the stub reads it, or longer than " +
                          std::to_string(limit) + " bytes");
    log << "configuration block: ok (" << end - r.config << " bytes)\n";
    if (licence.length) log << "licence: ok (" << licence.length << " bytes at offset " << licence.at << ")\n";
}

void CheckArchiveEnd(const Bytes& image, const Record& r, std::ostream& log) {
    if (r.flags & SFX_FLAG_SPANNED || r.eocd == 0) return;
    if (!HasSignature(image, r.eocd, SIG_END_OF_CENTRAL) && !HasSignature(image, r.eocd, SIG_DIGITAL_SIGNATURE))
        throw CheckFailed("no end of the archive where the record places it (offset " + std::to_string(r.eocd) +
                          "): the archive is cut short or damaged");
    log << "end of archive: ok (offset " << r.eocd << ")\n";
}

void CheckHeaders(const Bytes& image, const Record& r, std::ostream& log) {
    if (r.check == 0) return;  // never filled in: the completion marker tells
    uint32_t check = ComputeHeaderCheck(image.data(), std::min<size_t>(image.size(), HEADER_CHECK_SPAN));
    if (check != r.check)
        throw CheckFailed("the header check value does not match: the executable headers changed");
    log << "header check value: ok\n";
}

void CheckCompletion(const Record& r, std::ostream& log) {
    if (r.marker == 0) throw CheckFailed("the completion marker is 0: the build was never completed");
    log << "completion marker: ok\n";
}

// The name as the stub decodes it.
std::string DecodedName(const Bytes& image, size_t at, uint32_t nameLength, uint32_t extraLength, uint32_t flags) {
    std::string name;
    if (!DecodeStoredName(image, at, nameLength, extraLength, flags, &name))
        throw CheckFailed("the entry at offset " + std::to_string(at - LOCAL_HEADER_SIZE) +
                          " has a name flagged as UTF-8 that is not UTF-8");
    return name;
}

// The entries as the stub's walk finds them: local headers in file order,
// trusting their sizes; central directory headers passed over; the end
// record (or a digital signature) ends the walk.
std::vector<Entry> Walk(const Bytes& image, const Record& r) {
    if (r.flags & SFX_FLAG_SPANNED)
        throw CheckFailed("a spanned set: its entries lie on the other disks, which --list and --verify do not "
                          "read");
    std::vector<Entry> entries;
    size_t at = r.archive;
    auto need = [&](size_t length, const char* what) {
        if (at > image.size() || image.size() - at < length)
            throw CheckFailed(std::string("the archive ends inside ") + what + " at offset " + std::to_string(at));
    };
    for (;;) {
        need(ZIP_SIGNATURE_SIZE, "a signature");
        if (HasSignature(image, at, SIG_LOCAL_HEADER)) {
            need(LOCAL_HEADER_SIZE, "a local header");
            Entry e;
            e.header = at;
            e.flags = Get16(image, at + LOCAL_FLAGS);
            e.method = Get16(image, at + LOCAL_METHOD);
            e.time = Get16(image, at + LOCAL_TIME);
            e.date = Get16(image, at + LOCAL_DATE);
            e.crc = Get32(image, at + LOCAL_CRC);
            e.packed = Get32(image, at + LOCAL_PACKED);
            e.size = Get32(image, at + LOCAL_SIZE);
            uint32_t nameLength = Get16(image, at + LOCAL_NAME_LENGTH), extra = Get16(image, at + LOCAL_EXTRA_LENGTH);
            at += LOCAL_HEADER_SIZE;
            need((size_t)nameLength + extra, "an entry's name");
            e.name = DecodedName(image, at, nameLength, extra, e.flags);
            e.aes = e.method == METHOD_AES && FindAesField(image, at + nameLength, extra, &e.aesField);
            at += nameLength + extra;
            e.data = at;
            need(e.packed, ("the data of '" + e.name + "'").c_str());
            at += e.packed;
            if (e.flags & FLAG_DATA_DESCRIPTOR) {
                need(DATA_DESCRIPTOR_SIZE, "a data descriptor");
                at += DATA_DESCRIPTOR_SIZE;
            }
            entries.push_back(e);
        } else if (HasSignature(image, at, SIG_CENTRAL_HEADER)) {
            need(CENTRAL_HEADER_SIZE, "a central directory header");
            at += CentralRecordLength(image.data() + at);
        } else if (HasSignature(image, at, SIG_END_OF_CENTRAL) || HasSignature(image, at, SIG_DIGITAL_SIGNATURE)) {
            need(END_RECORD_SIZE, "the end record");
            return entries;
        } else if (HasSignature(image, at, SIG_SPANNING_TEMPORARY)) {
            at += ZIP_SIGNATURE_SIZE;
        } else {
            throw CheckFailed("no ZIP record at offset " + std::to_string(at) +
                              " where the stub's walk expects one (invalid header)");
        }
    }
}

// An AES entry's data (salt, verifier, encrypted data, code) decrypted in
// place to the data inside, once the password verifier and the
// authentication code match.
void DecryptAes(Bytes& data, const Entry& e, const std::string& password, const std::string& name) {
    unsigned strength = e.aesField.strength;
    size_t salt = ZipAesSaltSize(strength), head = salt + ZIP_AES_VERIFIER_SIZE;
    if (data.size() < head + ZIP_AES_CODE_SIZE)
        throw CheckFailed(name + ": shorter than its salt, password verifier and authentication code");
    size_t length = data.size() - head - ZIP_AES_CODE_SIZE;
    ZipAesState state;
    uint8_t verifier[ZIP_AES_VERIFIER_SIZE];
    ZipAesBegin(&state, (const uint8_t*)password.data(), password.size(), strength, data.data(), verifier);
    bool fits = std::equal(verifier, verifier + ZIP_AES_VERIFIER_SIZE, data.begin() + salt);
    bool authentic = false;
    if (fits) {
        ZipAesDecrypt(&state, data.data() + head, length);
        authentic = ZipAesFinish(&state, data.data() + head + length);
    }
    ZipAesWipe(&state);
    if (!fits) throw CheckFailed(name + ": the password does not fit");
    if (!authentic)
        throw CheckFailed(name + ": the authentication code does not match: the data were changed or damaged");
    data.erase(data.begin() + head + length, data.end());
    data.erase(data.begin(), data.begin() + head);
}

// Decodes one entry and checks its CRC (an AES entry: its password verifier
// and authentication code, and for AE-1 the CRC too).
void CheckEntry(const Bytes& image, const Entry& e, const std::string& password) {
    std::string name = "'" + e.name + "'";
    if (e.folder()) return;
    uint32_t method = e.method;
    if (e.method == METHOD_AES) {
        const AesField& f = e.aesField;
        if (!e.aes || (f.version != AES_AE1 && f.version != AES_AE2) || f.vendor != AES_VENDOR_ID ||
            f.strength < 1 || f.strength > 3)
            throw CheckFailed(name + ": method 99 (AES) without an AES extra field the self-extractor knows");
        if (!e.encrypted()) throw CheckFailed(name + ": method 99 (AES) without the encryption flag");
        method = f.method;
    }
    if (method != METHOD_STORED && method != METHOD_DEFLATED && method != METHOD_LZMA)
        throw CheckFailed(name + ": compression method " + std::to_string(method) +
                          ", which the self-extractor does not know");
    Bytes data(image.begin() + e.data, image.begin() + e.data + e.packed);
    if (e.encrypted() && password.empty())
        throw CheckFailed(name + " is encrypted; give --password-file to check it");
    if (e.method == METHOD_AES) {
        DecryptAes(data, e, password, name);
    } else if (e.encrypted()) {
        uint8_t check = (e.flags & FLAG_DATA_DESCRIPTOR) ? (uint8_t)(e.time >> 8) : (uint8_t)(e.crc >> 24);
        if (!Decrypt(data, password, check)) throw CheckFailed(name + ": the password does not fit");
        data.erase(data.begin(), data.begin() + ENCRYPTION_HEADER_SIZE);
    }
    Bytes plain;
    if (method == METHOD_STORED) {
        if (data.size() != e.size)
            throw CheckFailed(name + ": stored, but its packed size is not its size");
        plain = std::move(data);
    } else if (method == METHOD_LZMA) {
        // LZMA bounds its expansion far beyond any real file's: the size is
        // taken as it is (at most 4 GiB, like every size here).
        plain.resize(e.size);
        InflateResult result = InflateLzma(data, (e.flags & FLAG_LZMA_END_MARKER) != 0, plain);
        if (result == InflateResult::WRONG_SIZE)
            throw CheckFailed(name + ": the data does not decode to its size of " + std::to_string(e.size) +
                              " bytes");
        if (result != InflateResult::OK) throw CheckFailed(name + ": the LZMA data is damaged");
    } else {
        // DEFLATE expands at most 1032 to 1 (258 bytes from two bits): a
        // larger size is a damaged header, not a reason to allocate it.
        if ((uint64_t)e.size > (uint64_t)data.size() * 1032 + 1032)
            throw CheckFailed(name + ": its size of " + std::to_string(e.size) + " bytes cannot come from " +
                              std::to_string(data.size()) + " bytes of deflated data");
        plain.resize(e.size);
        InflateResult result = InflateRaw(data, plain);
        if (result == InflateResult::WRONG_SIZE)
            throw CheckFailed(name + ": the data does not decode to its size of " + std::to_string(e.size) +
                              " bytes");
        if (result != InflateResult::OK) throw CheckFailed(name + ": the deflated data is damaged");
    }
    if (e.method == METHOD_AES && e.aesField.version == AES_AE2) return;  // no CRC: the code stands in
    uint32_t crc = ~UpdateCrc(0xFFFFFFFFu, plain.data(), plain.size());
    if (crc != e.crc) throw CheckFailed(name + ": the CRC does not match: its data is damaged");
}

// ---------------------------------------------------------------- listing

// A configuration text as UTF-8. ANSI texts are stored in Windows-1252
// (builder/mksfx.cpp), whatever this machine's ANSI code page is.
std::string Text(const char* stored, bool utf8) {
    if (utf8) return stored;
    const UINT STORED_CODE_PAGE = 1252;
    size_t length = std::strlen(stored);
    std::vector<WCHAR> wide(length + 1);  // one unit a byte: the code page has no lead bytes
    MultiByteToWideChar(STORED_CODE_PAGE, 0, stored, -1, wide.data(), (int)wide.size());
    std::vector<char> out(3 * length + 4);
    WideToUtf8(wide.data(), out.data(), (unsigned)out.size());
    return out.data();
}

std::string FlagNames(uint32_t flags) {
    static const struct { uint32_t bit; const char* name; } names[] = {
        {SFX_FLAG_OVERWRITE, "overwrite"}, {SFX_FLAG_HAS_TITLE, "title"}, {SFX_FLAG_ENCRYPTED, "encrypted"},
        {SFX_FLAG_AUTO, "auto"}, {SFX_FLAG_CRC_AFTER_HEADERS, "crc-after-headers"},
        {SFX_FLAG_SPANNED, "spanned"}, {SFX_FLAG_EXE_VOLUMES, "exe-volumes"},
        {SFX_FLAG_TITLE_WINDOW, "title-window"}, {SFX_FLAG_ASK_FIRST, "ask-first"},
        {SFX_FLAG_ASK_OKCANCEL, "ok-cancel"}, {SFX_FLAG_UTF8_TEXTS, "utf8-texts"},
        {SFX_FLAG_RUN, "run"}, {SFX_FLAG_TEMP, "temp"}, {SFX_FLAG_NO_ARCHIVER_BUTTON, "no-archiver-button"},
        {SFX_FLAG_LICENCE, "licence"},
    };
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", flags);
    std::string out = hex;
    const char* gap = " (";
    for (const auto& n : names) {
        if (!(flags & n.bit)) continue;
        out += gap;
        out += n.name;
        gap = ", ";
        flags &= ~n.bit;
    }
    if (flags) {
        std::snprintf(hex, sizeof hex, "0x%x", flags);
        out += gap + std::string("unknown ") + hex;
        gap = ", ";
    }
    if (*gap == ',') out += ")";
    return out;
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '"' || c == '\\') out += std::string("\\") + c;
        else out += c;
    }
    return out + "\"";
}

void PrintConfiguration(const Bytes& image, const Record& r) {
    const char* names[] = {"Folder", nullptr, "Message", "Title", "Info", "Run"};
    Licence licence = FindLicence(image, r);
    std::vector<char> block;
    if (r.config && licence.at > r.config && r.archive <= image.size())
        block.assign(image.begin() + r.config, image.begin() + licence.at);
    block.resize(block.size() + 6, 0);  // six terminators, whatever the block lacks
    const char* next = block.data();
    bool utf8 = r.flags & SFX_FLAG_UTF8_TEXTS;
    for (const char* name : names) {
        if (name == names[5] && !(r.flags & SFX_FLAG_RUN)) break;
        std::string text = Text(next, utf8);
        next += std::strlen(next) + 1;
        if (name) std::printf("%-9s %s\n", (std::string(name) + ":").c_str(), Quoted(text).c_str());
    }
    if (licence.length)
        std::printf("%-9s %s\n", "Licence:",
                    DescribeLicence(Bytes(image.begin() + licence.at, image.begin() + licence.at + licence.length))
                        .c_str());
    std::printf("%-9s %s\n", "Flags:", FlagNames(r.flags).c_str());
    std::printf("%-9s %s\n", "Texts:", utf8 ? "UTF-8" : "Windows-1252");
}

// The method as the listing shows it: the compression, behind the
// encryption where there is one ("AES-256 deflated", "ZipCrypto stored").
std::string MethodName(const Entry& e) {
    uint32_t method = e.method == METHOD_AES && e.aes ? e.aesField.method : e.method;
    std::string name = method == METHOD_STORED     ? "stored"
                       : method == METHOD_DEFLATED ? "deflated"
                       : method == METHOD_LZMA     ? "lzma"
                                                   : "other";
    if (e.method == METHOD_AES) {
        uint32_t strength = e.aes ? e.aesField.strength : 0;
        return (strength >= 1 && strength <= 3 ? "AES-" + std::to_string(64 + 64 * strength) : "AES-?") + " " +
               name;
    }
    return e.encrypted() ? "ZipCrypto " + name : name;
}

void PrintEntries(const std::vector<Entry>& entries) {
    std::printf("\n%10s %10s  %-16s  %-16s  %s\n", "Size", "Packed", "Method", "Date", "Name");
    uint64_t size = 0, packed = 0;
    for (const Entry& e : entries) {
        std::printf("%10u %10u  %-16s  %04u-%02u-%02u %02u:%02u  %s\n", e.size, e.packed, MethodName(e).c_str(),
                    1980 + (e.date >> 9), (e.date >> 5) & 15, e.date & 31, e.time >> 11, (e.time >> 5) & 63,
                    e.name.c_str());
        size += e.size;
        packed += e.packed;
    }
    std::printf("%10llu %10llu  %zu %s\n", (unsigned long long)size, (unsigned long long)packed, entries.size(),
                entries.size() == 1 ? "entry" : "entries");
}

}  // namespace

int ListSelfExtractor(const std::string& path) {
    try {
        Bytes image = ReadFile(path, "self-extractor");
        Record r = ReadRecord(image);
        std::vector<Entry> entries = Walk(image, r);
        std::printf("%-9s %s\n", "File:", path.c_str());
        PrintConfiguration(image, r);
        for (const std::string& line : DescribeResources(image)) std::printf("%s\n", line.c_str());
        PrintEntries(entries);
        return 0;
    } catch (const CheckFailed& e) {
        throw BuildError(path + ": " + e.what());
    }
}

int VerifySelfExtractor(const std::string& path, const std::string& passwordFile) {
    // Either method's entries may be there: the password is taken as AES
    // takes it (UTF-8); a traditional entry simply does not open with a
    // password it could not have been built with.
    std::string password = passwordFile.empty() ? std::string() : ReadPasswordFile(passwordFile, false);
    Bytes image = ReadFile(path, "self-extractor");
    std::ostringstream log;
    try {
        Record r = ReadRecord(image);
        CheckStubCrc(image, r, log);
        CheckConfigBlock(image, r, log);
        CheckArchiveEnd(image, r, log);
        CheckHeaders(image, r, log);
        CheckCompletion(r, log);
        std::vector<Entry> entries = Walk(image, r);
        uint64_t total = 0;
        size_t authenticated = 0;
        for (const Entry& e : entries) {
            CheckEntry(image, e, password);
            total += e.size;
            if (e.method == METHOD_AES && !e.folder()) authenticated++;
        }
        log << "entries: ok (" << entries.size() << " decoded, " << total << " bytes, every CRC matches";
        if (authenticated)
            log << ", " << authenticated << (authenticated == 1 ? " authentication code matches" :
                                                                  " authentication codes match");
        log << ")\n";
        std::cout << log.str();
        return 0;
    } catch (const CheckFailed& e) {
        std::cout << log.str();
        std::cout.flush();
        std::cerr << "mksfx: " << path << ": " << e.what() << "\n";
        return 1;
    }
}
