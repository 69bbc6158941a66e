// Files and folders into a ZIP archive.
//
// The walk gathers every entry with its name, then the names are sorted and
// checked; the files are read and compressed by a pool of threads, each
// taking the next file from a shared counter, and the results are put
// together in the sorted order, so that scheduling never shows in the
// output. Nothing of the build machine goes in but whether a file is
// executable: no owner, no other permission bits (each entry is 0755 or
// 0644), no extra fields but the AES field of encrypted entries, and times
// as DOS times only. What the walk and the packers ask of the system (what
// a path is, the names in a folder, a file's bytes, the threads, the
// calendar, the random source) is in builder/files.h and builder/system.h,
// one implementation for each platform.
#include "builder/tree.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "core/zip_format.h"
#include "builder/aes_writer.h"
#include "builder/compress.h"
#include "builder/crypt.h"
#include "builder/names.h"
#include "builder/progress_line.h"
#include "builder/system.h"
#include "decode/crc32.h"

namespace {

enum : uint32_t {
    MAX_ENTRIES = 0xFFFE,           // 0xFFFF in the end record stands for "see the ZIP64 record"
    MAX_NAME_LENGTH = 0xFFFF,
    MADE_BY_UNIX_20 = HOST_UNIX << 8 | 20,  // version 2.0 on Unix: the attributes hold a mode
    NEEDS_STORED = 10,
    NEEDS_DEFLATED = 20,            // also for folders and for encryption
    NEEDS_AES = 51,                 // AES entries
    MADE_BY_UNIX_51 = HOST_UNIX << 8 | 51,
    AES_EXTRA_LENGTH = EXTRA_HEADER_SIZE + AES_FIELD_SIZE,
    NEEDS_LZMA = 63,                // LZMA entries (method 14)
    MADE_BY_UNIX_63 = HOST_UNIX << 8 | 63,
    DOS_DIRECTORY = 0x10,
    // External attributes: the Unix mode in the upper half, the DOS folder
    // bit in the lower for tools that read only that.
    ATTRIBUTES_FOLDER = (0040755u << 16) | DOS_DIRECTORY,
    ATTRIBUTES_EXECUTABLE = 0100755u << 16,
    ATTRIBUTES_FILE = 0100644u << 16,
    FIRST_DOS_DATE = (0 << 9) | (1 << 5) | 1,   // 1980-01-01
    LAST_DOS_DATE = (127 << 9) | (12 << 5) | 31, // 2107-12-31
    LAST_DOS_TIME = (23 << 11) | (59 << 5) | 29, // 23:59:58
};

struct Item {
    std::string name;   // as stored: '/' between components, and behind a folder's
    std::string path;   // where it lies
    bool folder = false;
    int64_t mtime = 0;
    uint64_t size = 0;
    bool executable = false;  // any execute bit set
};

// What a file becomes: its data as stored (compressed or not), with CRC and size.
struct Packed {
    Bytes data;
    uint32_t crc = 0, size = 0;
    uint32_t method = METHOD_STORED;
    bool encrypted = false;
    bool aes = false;   // encrypted with AES; the method is in the extra field
    std::string error;  // set when the file could not be read
};

[[noreturn]] void Refuse(const std::string& path, const std::string& why) { throw BuildError(path + ": " + why); }

// A limit of the whole archive (entries, total size) reached: the walk ends
// there, where a refused path only ends that path's visit.
struct LimitReached : BuildError {
    using BuildError::BuildError;
};

// ---------------------------------------------------------------- the walk

// Every path refused is recorded in `refused` ("PATH: reason", in the order
// met) and the walk goes on past it, so that one run reports them all; only
// a limit of the whole archive ends it (LimitReached).
struct Walk {
    const TreeOptions& options;
    std::vector<Item> items;
    std::vector<FileId> open;   // the folders being walked, against link loops
    uint64_t total = 0;
    std::vector<std::string> refused;
    bool outputLeftOut = false;   // the output of an earlier build was met and passed over
    std::string outputFolder;     // the folder walked that holds the output, if one does

    void Add(Item item) {
        if (item.name.size() > MAX_NAME_LENGTH)
            Refuse(Shown(item.path), "the name in the archive is " + std::to_string(item.name.size()) +
                                         " bytes long; at most 65535 fit");
        items.push_back(std::move(item));
        if (items.size() > MAX_ENTRIES)
            throw LimitReached(Shown(items.back().path) + ": more than 65534 entries; 65535 and more need "
                                                          "ZIP64, which the self-extractor does not read");
    }

    bool IsOutput(const Node& node) const {
        return options.skipKnown && node.kind == Node::FILE && node.id == options.skip;
    }

    // `name` is the entry name without the '/' of a folder, empty for a
    // folder given as an input (its contents go in, not the folder).
    void Visit(const std::string& path, const std::string& name, const Node& node) {
        if (node.kind == Node::LINK) Refuse(Shown(path), LINK_REFUSAL);
        if (node.kind == Node::FILE) {
            if (node.size >= 0xFFFFFFFFu)
                Refuse(Shown(path), "larger than 4 GiB, which needs ZIP64 (the self-extractor reads no ZIP64)");
            total += node.size;
            if (total > 0xFFFFFFFFu)
                throw LimitReached(Shown(path) + ": the files add up to more than 4 GiB, which the "
                                                 "self-extractor's progress count cannot hold");
            Add(Item{name, path, false, node.mtime, node.size, node.executable});
            return;
        }
        if (node.kind != Node::FOLDER) {
            const char* what = node.kind == Node::FIFO     ? "a FIFO (named pipe)"
                               : node.kind == Node::SOCKET ? "a socket"
                               : node.kind == Node::DEVICE ? "a device"
                                                           : "neither a file nor a folder";
            Refuse(Shown(path), std::string("is ") + what + "; only files and folders can go in");
        }
        if (std::find(open.begin(), open.end(), node.id) != open.end())
            Refuse(Shown(path), "a link leads back to a folder that holds it");
        if (options.knowOutputFolder && node.id == options.outputFolder && outputFolder.empty()) outputFolder = path;
        if (!name.empty()) Add(Item{name + "/", path, true, node.mtime, 0});

        std::vector<std::string> children = ListFolder(path, refused);
        std::sort(children.begin(), children.end());

        open.push_back(node.id);
        for (const std::string& child : children)
            Enter(JoinPath(path, child), name.empty() ? child : name + "/" + child, child);
        open.pop_back();
    }

    // Refuses a path by its own name, `component`; a folder is still
    // walked, for what else in it would be refused. False: the name is good.
    bool RefusedByName(const std::string& path, const std::string& name, const std::string& component,
                       const Node& node) {
        std::string problem = NameProblem(component);
        if (problem.empty()) return false;
        refused.push_back(Shown(path) + ": " + problem);
        if (node.kind == Node::FOLDER) Visit(path, name, node);
        return true;
    }

    // One path in a folder walked, `component` its own name. The output of
    // an earlier build stays out before its name is looked at.
    void Enter(const std::string& path, const std::string& name, const std::string& component) {
        try {
            Node node = Examine(path, options.followLinks);
            if (IsOutput(node)) {
                outputLeftOut = true;
                return;
            }
            if (!RefusedByName(path, name, component, node)) Visit(path, name, node);
        } catch (const LimitReached&) {
            throw;
        } catch (const BuildError& e) {
            refused.push_back(e.what());
        }
    }

    void Input(const std::string& path) {
        try {
            Node node = Examine(path, options.followLinks);
            if (node.kind == Node::FOLDER) {
                Visit(path, "", node);
                return;
            }
            if (IsOutput(node)) Refuse(Shown(path), "is the output file, which cannot go into itself");
            // A file goes in under its own name.
            std::string trimmed = path;
            while (trimmed.size() > 1 && std::strchr(PATH_ENDS, trimmed.back()) && trimmed.back() != ':')
                trimmed.pop_back();
            std::string base = trimmed.substr(trimmed.find_last_of(PATH_ENDS) + 1);
            if (!RefusedByName(path, base, base, node)) Visit(path, base, node);
        } catch (const LimitReached&) {
            throw;
        } catch (const BuildError& e) {
            refused.push_back(e.what());
        }
    }
};

// The entries in their fixed order; two inputs that give one name are
// refused (each second one added to `refused`), unless both give a folder.
void SortAndMerge(std::vector<Item>& items, std::vector<std::string>& refused) {
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    std::vector<Item> kept;
    for (Item& item : items) {
        if (!kept.empty() && kept.back().name == item.name) {
            if (!item.folder)
                refused.push_back(Shown(item.path) + ": gives the name '" + Shown(item.name) + "', which " +
                                  Shown(kept.back().path) + " gives too");
            continue;
        }
        kept.push_back(std::move(item));
    }
    // A file and a folder of one name ("a" and "a/") sort apart.
    std::vector<const Item*> folders;
    for (const Item& item : kept)
        if (item.folder) folders.push_back(&item);
    for (const Item& item : kept) {
        if (item.folder) continue;
        auto at = std::lower_bound(folders.begin(), folders.end(), item.name + "/",
                                   [](const Item* f, const std::string& n) { return f->name < n; });
        if (at != folders.end() && (*at)->name == item.name + "/")
            refused.push_back(Shown(item.path) + ": gives the name '" + Shown(item.name) + "', which the folder " +
                              Shown((*at)->path) + " gives too");
    }
    items = std::move(kept);
}

// A salt for each file that is encrypted with AES, from the system's random
// source, none the same as another (a repeat would take the same keys
// twice; it is astronomically unlikely, and drawn again).
using Salt = std::array<uint8_t, AES_WRITER_SALT_SIZE>;
std::vector<Salt> DrawSalts(const std::vector<Item>& items) {
    std::vector<Salt> salts(items.size());
    std::set<Salt> drawn;
    for (size_t i = 0; i < items.size(); i++) {
        if (items[i].folder) continue;
        do FillRandom(salts[i].data(), salts[i].size());
        while (!drawn.insert(salts[i]).second);
    }
    return salts;
}

Packed Pack(const Item& item, Compressor& compressor, const TreeOptions& options, const Salt& salt) {
    Packed p;
    Bytes data = ReadWhole(item.path, item.size);
    p.size = (uint32_t)data.size();
    p.crc = ~UpdateCrc(0xFFFFFFFFu, data.data(), data.size());
    p.method = compressor.Compress(data, p.data);
    if (p.method == METHOD_STORED) p.data = std::move(data);
    if (options.password.empty()) return p;
    p.encrypted = true;
    if (options.zipCrypto) {
        p.data = Encrypt(p.data, options.password, (uint8_t)(p.crc >> 24));
    } else {
        p.data = EncryptAes(p.data, options.password, salt.data());
        p.aes = true;
    }
    return p;
}

// Every file packed, on up to one thread per processor. The first failure
// in entry order is the one reported, whichever thread met it first.
std::vector<Packed> PackAll(const std::vector<Item>& items, const TreeOptions& options) {
    std::vector<Packed> packed(items.size());
    std::vector<Salt> salts;
    if (!options.password.empty() && !options.zipCrypto) salts = DrawSalts(items);
    std::vector<size_t> files;
    for (size_t i = 0; i < items.size(); i++)
        if (!items[i].folder) files.push_back(i);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        std::unique_ptr<Compressor> compressor;
        for (size_t k; !failed && (k = next++) < files.size();) {
            size_t i = files[k];
            try {
                ProgressFileStarted(items[i].name);
                if (!compressor) compressor.reset(new Compressor(options.level, options.zopfli, options.lzma));
                packed[i] = Pack(items[i], *compressor, options, salts.empty() ? Salt() : salts[i]);
                ProgressFileDone();
            } catch (const std::bad_alloc&) {
                packed[i].error = Shown(items[i].path) + ": not enough memory to pack it";
                failed = true;
            } catch (const std::exception& e) {
                packed[i].error = e.what();
                failed = true;
            }
        }
    };
    StartProgressLine(files.size(), options.progressColumns);
    RunOnThreads(std::min(ProcessorCount(), std::max<size_t>(files.size(), 1)), work);
    EndProgressLine();
    for (const Packed& p : packed)
        if (!p.error.empty()) throw BuildError(p.error);
    return packed;
}

// SOURCE_DATE_EPOCH, when set: a decimal count of seconds since 1970.
bool SourceDateEpoch(int64_t* seconds) {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (!text) return false;
    std::string s = text;
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos)
        throw BuildError("SOURCE_DATE_EPOCH: '" + Shown(s) + "' is not a decimal count of seconds");
    *seconds = std::stoll(s);
    return true;
}

// DOS date (high half) and time (low half); the range of DOS dates bounds it.
uint32_t DosDateTime(int64_t seconds, bool utc) {
    struct tm tm;
    if (!CivilTime(seconds, utc, &tm)) return FIRST_DOS_DATE << 16;
    if (tm.tm_year < 80) return FIRST_DOS_DATE << 16;
    if (tm.tm_year > 207) return (uint32_t)LAST_DOS_DATE << 16 | LAST_DOS_TIME;
    uint32_t date = (uint32_t)(tm.tm_year - 80) << 9 | (uint32_t)(tm.tm_mon + 1) << 5 | (uint32_t)tm.tm_mday;
    uint32_t time = (uint32_t)tm.tm_hour << 11 | (uint32_t)tm.tm_min << 5 | (uint32_t)tm.tm_sec / 2;
    return date << 16 | time;
}

bool IsAscii(const std::string& name) {
    return std::all_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x80; });
}

void AppendName(Bytes& b, const std::string& name) { b.insert(b.end(), name.begin(), name.end()); }

// The AES extra field: AE-2, the vendor "AE", AES-256, the real method.
void AppendAesField(Bytes& b, uint32_t method) {
    Append16(b, EXTRA_AES);
    Append16(b, AES_FIELD_SIZE);
    Append16(b, AES_AE2);
    Append16(b, AES_VENDOR_ID);
    b.push_back((uint8_t)AES_WRITER_STRENGTH);
    Append16(b, method);
}

}  // namespace

Bytes BuildTreeArchive(const TreeOptions& options, std::vector<std::string>* notes) {
    int64_t epoch = 0;
    bool clamp = SourceDateEpoch(&epoch);

    Walk walk{options, {}, {}, 0, {}, false, {}};
    std::vector<std::string>& refused = walk.refused;
    try {
        for (const std::string& path : options.paths) walk.Input(path);
    } catch (const LimitReached& e) {
        refused.push_back(e.what());
        throw BuildErrors(refused);
    }
    std::vector<Item>& items = walk.items;
    SortAndMerge(items, refused);
    if (!refused.empty()) throw BuildErrors(refused);
    bool several = options.paths.size() > 1;
    if (items.empty() && walk.outputLeftOut)
        Refuse(Shown(options.paths.front()),
               std::string(several ? "hold" : "holds") +
                   " nothing but the output file, which is left out of the archive: nothing to put in");
    if (items.empty())
        Refuse(Shown(options.paths.front()), several ? "empty folders: nothing to put in"
                                                     : "an empty folder: nothing to put in");
    if (walk.outputLeftOut || !walk.outputFolder.empty())
        notes->push_back(Shown(options.outputPath) + ": the output file lies in " +
                         (walk.outputFolder.empty() ? std::string("a folder") : Shown(walk.outputFolder)) +
                         ", which is packed; it is left out of the archive");

    std::vector<Packed> packed = PackAll(items, options);
    uint64_t length = END_RECORD_SIZE;
    for (size_t i = 0; i < items.size(); i++)
        length += LOCAL_HEADER_SIZE + CENTRAL_HEADER_SIZE + 2 * items[i].name.size() + packed[i].data.size() +
                  (packed[i].aes ? 2 * AES_EXTRA_LENGTH : 0);
    if (length > 0xFFFFFFFFu)
        throw BuildError("the archive would take " + std::to_string(length) +
                         " bytes, more than 4 GiB, which needs ZIP64 (the self-extractor reads no ZIP64)");

    Bytes zip, central;
    zip.reserve((size_t)length);
    for (size_t i = 0; i < items.size(); i++) {
        const Item& item = items[i];
        const Packed& p = packed[i];
        uint32_t flags = (IsAscii(item.name) ? 0u : (uint32_t)FLAG_UTF8_NAME) |
                         (p.encrypted ? (uint32_t)FLAG_ENCRYPTED : 0u);
        uint32_t method = p.method;
        // The highest version a feature of the entry needs: LZMA 6.3, AES 5.1.
        uint32_t needs = method == METHOD_LZMA                                        ? NEEDS_LZMA
                         : p.aes                                                      ? NEEDS_AES
                         : item.folder || method == METHOD_DEFLATED || p.encrypted ? NEEDS_DEFLATED
                                                                                    : NEEDS_STORED;
        uint32_t madeBy = method == METHOD_LZMA ? MADE_BY_UNIX_63 : p.aes ? MADE_BY_UNIX_51 : MADE_BY_UNIX_20;
        uint32_t stored = p.aes ? (uint32_t)METHOD_AES : method;
        uint32_t crc = p.aes ? 0 : p.crc;  // AE-2: the authentication code stands in for it
        uint32_t extraLength = p.aes ? (uint32_t)AES_EXTRA_LENGTH : 0u;
        uint32_t when = DosDateTime(clamp ? std::min(item.mtime, epoch) : item.mtime, clamp);
        uint32_t offset = (uint32_t)zip.size();

        Append32(zip, ZipSignatureValue(SIG_LOCAL_HEADER));
        for (uint32_t v : {needs, flags, stored, when & 0xFFFF, when >> 16}) Append16(zip, v);
        for (uint32_t v : {crc, (uint32_t)p.data.size(), p.size}) Append32(zip, v);
        Append16(zip, (uint32_t)item.name.size());
        Append16(zip, extraLength);
        AppendName(zip, item.name);
        if (p.aes) AppendAesField(zip, method);
        zip.insert(zip.end(), p.data.begin(), p.data.end());

        Append32(central, ZipSignatureValue(SIG_CENTRAL_HEADER));
        for (uint32_t v : {madeBy, needs, flags, stored, when & 0xFFFF, when >> 16})
            Append16(central, v);
        for (uint32_t v : {crc, (uint32_t)p.data.size(), p.size}) Append32(central, v);
        for (uint32_t v : {(uint32_t)item.name.size(), extraLength, 0u, 0u, 0u}) Append16(central, v);  // name,
                                                                            // extra, comment, disk, internal
        Append32(central, item.folder       ? (uint32_t)ATTRIBUTES_FOLDER
                          : item.executable ? (uint32_t)ATTRIBUTES_EXECUTABLE
                                            : (uint32_t)ATTRIBUTES_FILE);
        Append32(central, offset);
        AppendName(central, item.name);
        if (p.aes) AppendAesField(central, method);
        packed[i].data = Bytes();  // the archive holds it now
    }
    uint32_t centralOffset = (uint32_t)zip.size();
    zip.insert(zip.end(), central.begin(), central.end());
    Append32(zip, ZipSignatureValue(SIG_END_OF_CENTRAL));
    for (uint32_t v : {0u, 0u, (uint32_t)items.size(), (uint32_t)items.size()}) Append16(zip, v);
    Append32(zip, (uint32_t)central.size());
    Append32(zip, centralOffset);
    Append16(zip, 0);
    return zip;
}
