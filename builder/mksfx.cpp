// mksfx: builds a self-extractor from a stub and a ZIP archive, or from
// files and folders, which it packs into one first (builder/tree.h).
//
// The output is the stub, then the payload (the configuration block, with
// --license the licence block, then the archive), with the stub record
// inside the stub's data filled in: where the payload lies, the archive's
// total size, the flags, the header check value and the stub CRC. A PE stub
// (the Windows self-extractor) gets the payload as an extra section
// `_arcova_`; any other stub (the native one) simply has it appended.
//
// The stub walks the archive through its local headers, trusting the sizes
// they hold. The archive is read through its central directory
// (builder/zip.cpp) and written out in the form that walk follows
// (builder/layout.cpp); an archive already in that form goes in byte for
// byte, any other is rewritten and a note says what changed.
//
// The command line is read by builder/options.cpp; --list and --verify,
// which read a finished self-extractor back, live in builder/readback.cpp.
// The process entry of each platform, which calls MksfxMain, is in
// builder/system_posix.cpp and builder/system_win32.cpp; what the builder
// asks of the file system is in builder/files.h, one implementation each.
//
// With --span BYTES the archive is spread over a set of disks instead, each
// a folder diskN/ beside the output (builder/span.h):
//
//   .ZIP volumes (default)    disk1/NAME.EXE  stub + configuration block; the
//                                             record's archive offset is the
//                                             block's end, with no archive
//                                             behind it
//                             disk1/NAME.ZIP  "PK\7\8", then the archive's first bytes
//                             diskN/NAME.ZIP  the archive's next bytes
//   .EXE volumes              disk1/NAME.EXE  stub + configuration block + "PK\7\8"
//   (--exe-volumes)                           + the archive's first bytes, from
//                                             the record's archive offset on
//                             diskN/NAME.EXE  the archive's next bytes
//
// and a label file diskN/.windows-label "PKBACK# 00N" in every folder. A PE
// self-extractor's payload section is padded with zeros to its file
// alignment; with .EXE volumes, disk 1's share of the archive then ends
// exactly where the padding starts or behind a complete record, where the
// stub's walk passes over the zeros four at a time and asks for disk 2. The
// volumes' archive bytes, put end to end, are one spanned ZIP archive: the
// spanning signature, the entries, the central directory and the end record,
// with disk numbers and per-disk offsets. BYTES bounds each disk's files
// together (on disk 1 the self-extractor counts as well). The record has
// SFX_FLAG_SPANNED (and SFX_FLAG_EXE_VOLUMES) set and an EOCD offset of 0:
// the stub checks no end record on a spanned set and stops walking at the
// first central directory header.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "archive/entry_name.h"
#include "builder/bytes.h"
#include "builder/crypt.h"
#include "builder/files.h"
#include "builder/layout.h"
#include "builder/licence.h"
#include "builder/mksfx.h"
#include "builder/names.h"
#include "builder/options.h"
#include "builder/pe.h"
#include "builder/readback.h"
#include "builder/resources.h"
#include "builder/span.h"
#include "builder/system.h"
#include "builder/tree.h"
#include "builder/zip.h"
#include "decode/crc32.h"
#include "output/unsafe_names.h"
#include "core/header_check.h"
#include "core/sfx_context.h"
#include "platform/unicode_text.h"

namespace fs = std::filesystem;

namespace {

const char RECORD_MAGIC[] = {SFX_RECORD_MAGIC_BYTES};
const uint32_t COMPLETION_MARKER = 0xFFFF;

#ifndef SFX_INSTALLED_STUB_DIR
#define SFX_INSTALLED_STUB_DIR "../lib/arcova-sfx"
#endif

// The Windows stub, where the first of these holds it: beside this program;
// in ../win32/ (the native build sits in build/native/, the Windows stub in
// build/win32/); where `cmake --install` puts it, SFX_INSTALLED_STUB_DIR
// from the folder of the installed program.
std::string DefaultStubPath(const char* argv0) {
    std::error_code ec;
    fs::path folder = ProgramPath(argv0).parent_path();
    const fs::path candidates[] = {
        folder / "sfxstub.exe",
        folder / ".." / "win32" / "sfxstub.exe",
        folder / SFX_INSTALLED_STUB_DIR / "sfxstub.exe",
    };
    std::string tried;
    for (const fs::path& candidate : candidates) {
        fs::path path = candidate.lexically_normal();
        if (fs::is_regular_file(path, ec)) return path.u8string();
        tried += (tried.empty() ? "" : ", ") + path.u8string();
    }
    throw BuildError("no Windows stub found (looked for " + tried + "); give one with --stub PATH");
}

size_t FindRecord(const Bytes& stub) {
    size_t found = SIZE_MAX;
    for (size_t at = 0; at + RECORD_SIZE <= stub.size(); at++) {
        if (!HasBytes(stub, at, RECORD_MAGIC, RECORD_MAGIC_SIZE)) continue;
        if (found != SIZE_MAX) throw BuildError("the stub holds the stub record's magic twice");
        found = at;
    }
    if (found == SIZE_MAX) throw BuildError("the stub holds no stub record (magic not found); is it a stub?");
    return found;
}

// The ANSI code page that configuration texts are stored in: Windows-1252,
// whatever the code page of the machine that builds (the native build's
// stand-in for the system knows no other and takes any but UTF-8 and the
// OEM code page for it).
const UINT STORED_CODE_PAGE = 1252;

// A configuration text as it will be stored: in the ANSI code page when
// `ansi`, else in UTF-8; throws when it is longer than `limit` characters
// (UTF-16 units, as Windows counts them) or not UTF-8 at all.
std::string StoredText(const std::string& text, const char* option, size_t limit, bool ansi) {
    if (!IsStrictUtf8((const BYTE*)text.data(), (unsigned)text.size()) || text.find('\0') != std::string::npos)
        throw OptionValueError(std::string(option) + " is not text in UTF-8");
    size_t units = WideLength(text.c_str());
    if (units > limit)
        throw OptionValueError(std::string(option) + " is " + std::to_string(units) + " characters long; at most " +
                               std::to_string(limit) + " are allowed");
    if (!ansi) return text;
    std::vector<WCHAR> wide(text.size() + 1);
    std::string stored(text.size() + 1, '\0');
    Utf8ToWide(text.c_str(), wide.data(), (unsigned)wide.size());
    int n = WideCharToMultiByte(STORED_CODE_PAGE, 0, wide.data(), -1, &stored[0], (int)stored.size(), nullptr,
                                nullptr);
    stored.resize(n > 0 ? (size_t)n - 1 : 0);
    return stored;
}

// Whether the ANSI code page spells the text exactly.
bool FitsAnsi(const std::string& text) {
    std::vector<WCHAR> wide(text.size() + 1);
    if (!Utf8ToWide(text.c_str(), wide.data(), (unsigned)wide.size())) return false;
    std::string stored(text.size() + 1, '\0');
    BOOL inexact = 0;
    return WideCharToMultiByte(STORED_CODE_PAGE, 0, wide.data(), -1, &stored[0], (int)stored.size(), nullptr,
                               &inexact) > 0 &&
           !inexact;
}

// Why the self-extractor would refuse to start the program of `command`
// ("PROGRAM [ARGUMENTS]", the program quoted or up to the first blank), or
// "" when it takes it: the program must be a path inside the folder
// unzipped into, each of its parts a name the self-extractor takes.
std::string RunCommandProblem(const std::string& command) {
    size_t start = command[0] == '"' ? 1 : 0;
    size_t end = command.find(start ? '"' : ' ', start);
    std::string program = command.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (program.empty()) return "no program given";
    if (program[0] == '/' || program[0] == '\\') return "the program must be a path inside the folder unzipped into";
    size_t from = 0;
    for (;;) {
        size_t to = program.find_first_of("/\\", from);
        std::string part = program.substr(from, to == std::string::npos ? std::string::npos : to - from);
        if (part == "..") return "the program must be a path inside the folder unzipped into, without \"..\"";
        std::string problem = part.empty() ? "the path holds an empty part" : NameProblem(part);
        if (!problem.empty()) return problem;
        if (to == std::string::npos) return "";
        from = to + 1;
    }
}

// Five NUL-terminated strings: folder, one the stub skips, start-up message,
// title, information text, and with --run the command as a sixth. The texts are taken as UTF-8 and stored in the
// ANSI code page (Windows-1252) when it spells all of them, as stubs of
// every version read them; otherwise in UTF-8, and `flags` gains
// SFX_FLAG_UTF8_TEXTS.
Bytes BuildConfigBlock(const Options& o, uint32_t* flags) {
    struct { const std::string& text; const char* option; size_t limit; } texts[] = {
        {o.folder, "--folder", MAX_PATH},
        {std::string(), "", 0},
        {o.message, "--message", STARTUP_MESSAGE_SIZE - 1},
        {o.title, "--title", CUSTOM_TITLE_SIZE - 1},
        {o.info, "--info", INFO_TEXT_SIZE - 1},
        {o.run, "--run", RUN_COMMAND_SIZE - 1},
    };
    bool ansi = true;
    for (const auto& t : texts) ansi = ansi && FitsAnsi(t.text);
    if (!o.run.empty()) {
        std::string problem = RunCommandProblem(o.run);
        if (!problem.empty()) throw OptionValueError("--run \"" + o.run + "\": " + problem);
    }
    Bytes block;
    for (const auto& t : texts) {
        if (t.option == texts[5].option && o.run.empty()) break;
        std::string stored = StoredText(t.text, t.option, t.limit, ansi);
        block.insert(block.end(), stored.begin(), stored.end());
        block.push_back(0);
    }
    size_t limit = ConfigBlockLimit((ansi ? 0u : (uint32_t)SFX_FLAG_UTF8_TEXTS) | (o.run.empty() ? 0u : (uint32_t)SFX_FLAG_RUN));
    if (block.size() > limit)
        throw OptionValueError("the folder, message, title, info and run texts take " +
                               std::to_string(block.size()) + " bytes with their terminators; at most " +
                               std::to_string(limit) + " are allowed together");
    if (!ansi) *flags |= SFX_FLAG_UTF8_TEXTS;
    return block;
}

// Fills the record at `record` in the finished image. The header check value
// goes in first, because the stub CRC covers the record that holds it.
void FillRecord(Bytes& out, size_t record, uint32_t configOffset, uint32_t archiveOffset,
                uint32_t endRecordOffset, uint32_t totalSize, uint32_t flags, bool storeCrc) {
    Put32(out, record + RECORD_ARCHIVE_OFFSET, archiveOffset);
    Put32(out, record + RECORD_CONFIG_OFFSET, configOffset);
    Put32(out, record + RECORD_EOCD_OFFSET, endRecordOffset);
    Put32(out, record + RECORD_TOTAL_SIZE, totalSize);
    Put32(out, record + RECORD_FLAGS, flags);
    std::fill(out.begin() + record + RECORD_FLAGS + 4, out.begin() + record + RECORD_COMPLETION_MARKER, 0);
    Put16(out, record + RECORD_COMPLETION_MARKER, COMPLETION_MARKER);
    Put32(out, record + RECORD_STUB_CRC, 0);

    size_t span = std::min<size_t>(out.size(), HEADER_CHECK_SPAN);
    uint32_t check = ComputeHeaderCheck(out.data(), span);
    if (check == 0) throw BuildError("the stub's headers do not fit in its first 4096 bytes");
    Put32(out, record + RECORD_HEADER_CHECK, check);
    if (ComputeHeaderCheck(out.data(), span) != check)
        throw BuildError("the stub record lies inside the headers that the header check covers");

    if (!storeCrc) return;
    uint32_t start = (flags & SFX_FLAG_CRC_AFTER_HEADERS) ? CrcStartAfterHeaders(out.data(), archiveOffset) : 0;
    if (start == 0 && (flags & SFX_FLAG_CRC_AFTER_HEADERS))
        throw BuildError("the stub's PE headers lie outside the bytes the stub CRC covers");
    uint32_t crc = ~UpdateCrc(0xFFFFFFFFu, out.data() + start, archiveOffset - start);
    Put32(out, record + RECORD_STUB_CRC, crc);
}

// The stub with the configuration block and `archiveLength` bytes of archive
// behind it; the record is filled in by Finish().
struct SelfExtractor {
    Bytes image;
    uint32_t configOffset;
    uint32_t archiveOffset;
    bool pe;
};

// Prefixes a BuildError that `step` throws with the path it is about.
template <typename Step>
auto About(const std::string& path, Step step) -> decltype(step()) {
    try {
        return step();
    } catch (const BuildError& e) {
        throw BuildError(path + ": " + e.what());
    }
}

SelfExtractor Assemble(const std::string& stubPath, const Bytes& stub, const Bytes& config, const uint8_t* archive,
                       size_t archiveLength) {
    SelfExtractor sx{stub, 0, 0, IsPeImage(stub)};
    Bytes payload = config;
    payload.insert(payload.end(), archive, archive + archiveLength);
    if (sx.pe) {
        sx.configOffset =
            About(stubPath, [&] { return AppendPayloadSection(sx.image, payload, (uint32_t)config.size()); });
    } else {
        sx.configOffset = (uint32_t)sx.image.size();
        sx.image.insert(sx.image.end(), payload.begin(), payload.end());
    }
    if (sx.image.size() > 0x7FFFFFFF) throw BuildError("the finished self-extractor would exceed 2 GiB");
    sx.archiveOffset = sx.configOffset + (uint32_t)config.size();
    return sx;
}

void Finish(const std::string& stubPath, SelfExtractor& sx, size_t record, uint32_t endRecordOffset,
            uint32_t totalSize, uint32_t flags, bool storeCrc) {
    if (sx.pe) flags |= SFX_FLAG_CRC_AFTER_HEADERS;
    About(stubPath, [&] {
        FillRecord(sx.image, record, sx.configOffset, sx.archiveOffset, endRecordOffset, totalSize, flags, storeCrc);
    });
    // Last: the image checksum covers every byte, and neither the header
    // check nor the stub CRC reads the field.
    if (sx.pe) UpdatePeChecksum(sx.image);
}

// What the builder needs from its inputs, read and checked.
struct Inputs {
    Bytes stub;
    size_t record;
    Bytes config;  // the configuration strings, and the licence block behind them
    Bytes zip;
    ZipArchive archive;
    uint32_t flags;
};

// A single input whose name ends in ".zip" and that is no folder is an
// archive to use as it is.
bool IsArchiveInput(const std::vector<std::string>& inputs) {
    if (inputs.size() != 1) return false;
    const std::string& path = inputs[0];
    if (path.size() < 4) return false;
    std::string ending = path.substr(path.size() - 4);
    for (char& c : ending) c = (char)(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return ending == ".zip" && !IsFolder(path);
}

Bytes PackInputs(const Options& o) {
    TreeOptions tree;
    tree.paths = o.inputs;
    tree.followLinks = o.followLinks;
    tree.level = o.fast ? 1 : 12;
    tree.zopfli = o.best;
    tree.lzma = o.lzma || o.best;
    if (!o.passwordFile.empty()) tree.password = ReadPasswordFile(o.passwordFile, o.zipCrypto);
    tree.zipCrypto = o.zipCrypto;
    tree.progressColumns = TerminalColumns();
    // 7z refuses a longer password for AES entries; the self-extractor and
    // bsdtar take it.
    const size_t SEVEN_ZIP_AES_PASSWORD = 99;
    if (!o.zipCrypto && tree.password.size() > SEVEN_ZIP_AES_PASSWORD)
        std::cerr << "mksfx: note: " << o.passwordFile << ": the password takes " << tree.password.size()
                  << " bytes in UTF-8; 7z opens AES entries only with passwords of up to "
                  << SEVEN_ZIP_AES_PASSWORD << " bytes\n";
    // An output left by an earlier build inside a folder that goes in stays
    // out, and so does the one this build writes there (a spanned set is
    // written into disk folders instead).
    tree.outputPath = o.outputPath;
    tree.skipKnown = FindFileId(o.outputPath, &tree.skip);
    tree.knowOutputFolder = !o.spanBytes && FindFileId(FolderOf(o.outputPath), &tree.outputFolder);
    std::vector<std::string> notes;
    Bytes zip = BuildTreeArchive(tree, &notes);
    for (const std::string& note : notes) std::cerr << "mksfx: note: " << note << "\n";
    return zip;
}

// The parts of a path inside the folder unzipped into, as the
// self-extractor reads it: "/" or "\" between them, one leading separator
// and every "." part dropped.
std::vector<std::string> PathParts(const std::string& path) {
    std::vector<std::string> parts;
    size_t from = path.empty() || (path[0] != '/' && path[0] != '\\') ? 0 : 1;
    for (;;) {
        size_t to = path.find_first_of("/\\", from);
        std::string part = path.substr(from, to == std::string::npos ? std::string::npos : to - from);
        if (part != ".") parts.push_back(part);
        if (to == std::string::npos) return parts;
        from = to + 1;
    }
}

std::string AsciiUpper(std::string text) {
    for (char& c : text) c = (char)(c >= 'a' && c <= 'z' ? c - 32 : c);
    return text;
}

// Why the program of --run would not be found after unzipping, or "": it
// must be a file among the entries (as the self-extractor decodes their
// names), in any case of the letters A to Z where the file system is
// Windows' (a PE stub). The command's form was checked by RunCommandProblem.
std::string RunProgramProblem(const std::string& command, const ZipArchive& archive, bool windows,
                              const std::string& where) {
    size_t start = command[0] == '"' ? 1 : 0;
    size_t end = command.find(start ? '"' : ' ', start);
    std::string program = command.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::vector<std::string> wanted = PathParts(program);
    bool folder = false;    // a folder of that name: a folder entry, or one that holds entries
    std::string caseOnly;   // a file whose name differs only in case, on a native stub
    for (const ZipEntry& entry : archive.entries) {
        std::string name;
        if (!DecodeStoredName(entry, &name)) continue;
        std::vector<std::string> parts = PathParts(name);
        if (parts.empty()) continue;  // "." alone
        bool isFolder = parts.back().empty();
        if (isFolder) parts.pop_back();
        if (parts.size() < wanted.size()) continue;
        bool exact = true, folded = true;
        for (size_t i = 0; i < wanted.size(); i++) {
            exact = exact && parts[i] == wanted[i];
            folded = folded && AsciiUpper(parts[i]) == AsciiUpper(wanted[i]);
        }
        bool named = windows ? folded : exact;
        bool isFile = parts.size() == wanted.size() && !isFolder;
        if (named && isFile) return "";
        if (named) folder = true;
        if (folded && isFile) caseOnly = name;
    }
    if (folder) return "the program " + program + " is a folder in " + where + ", not a file";
    std::string why = "the program " + program + " is not a file in " + where;
    if (!caseOnly.empty())
        why += " (" + ShownName(caseOnly) + " is, but the native self-extractor tells the case of letters apart)";
    return why;
}

// Notes for the entries of an archive given as it is that the
// self-extractor would refuse to unzip: it stops at the first.
void NoteRefusedNames(const std::string& archivePath, const ZipArchive& archive) {
    for (const ZipEntry& entry : archive.entries) {
        std::string name;
        bool decoded = DecodeStoredName(entry, &name);
        if (decoded && !NameIsUnsafe(name.c_str())) continue;
        std::cerr << "mksfx: note: " << archivePath << ": entry '" << ShownName(Shown(decoded ? name : entry.name))
                  << "': the self-extractor will refuse this name"
                  << (decoded ? " (it could write outside the folder unzipped into, or to a device)"
                              : " (it is flagged as UTF-8 and is not)")
                  << "\n";
    }
}

// The publisher's icon, version fields and execution level, read and checked.
PublisherResources ReadPublisherResources(const Options& o) {
    PublisherResources p;
    if (!o.iconPath.empty()) {
        Bytes ico = ReadFile(o.iconPath, "icon");
        try {
            p.icon = ReadIconFile(ico);
        } catch (const BuildError& e) {
            throw OptionValueError(o.iconPath + ": " + e.what());
        }
    }
    for (const std::string& field : o.versionInfo) AddVersionField(p.version, field);
    p.admin = o.admin;
    return p;
}

Inputs ReadInputs(const Options& o) {
    Inputs in;
    // The option values first, before the files are packed (which --best
    // makes slow).
    uint32_t textFlags = 0;
    in.config = BuildConfigBlock(o, &textFlags);
    PublisherResources publisher = ReadPublisherResources(o);
    in.stub = ReadFile(o.stubPath, "stub");
    in.record = About(o.stubPath, [&] { return FindRecord(in.stub); });
    if (publisher.any()) {
        if (!IsPeImage(in.stub))
            throw OptionValueError(o.stubPath + ": --icon, --version-info and --admin need the Windows stub (a PE "
                                   "image); this one is not");
        About(o.stubPath, [&] { AddPublisherResources(in.stub, publisher); });
    }
    // Before the files are packed: a bad licence ends the build at once.
    Bytes licence = o.licensePath.empty() ? Bytes() : ReadLicenceBlock(o.licensePath);
    if (!o.archivePath.empty() && !o.passwordFile.empty())
        throw BuildError(o.archivePath + ": an archive goes in as it is; --password-file encrypts files as they "
                                         "are packed, so give the files or folders instead");
    in.zip = o.archivePath.empty() ? PackInputs(o) : ReadFile(o.archivePath, "archive");
    try {
        in.archive = ReadZipArchive(in.zip);
    } catch (const BuildError& e) {
        if (o.archivePath.empty()) throw BuildError(std::string("internal error: the packed archive: ") + e.what());
        throw BuildError(o.archivePath + ": " + e.what());
    }
    if (in.archive.totalSize > UINT32_MAX)
        throw BuildError((o.archivePath.empty() ? o.inputs.front() : o.archivePath) +
                         ": the entries add up to more than 4 GiB, which the self-extractor's progress count "
                         "cannot hold");
    in.flags = o.flags | textFlags | (in.archive.encrypted ? (uint32_t)SFX_FLAG_ENCRYPTED : 0u);
    if (!licence.empty()) {
        in.config.insert(in.config.end(), licence.begin(), licence.end());
        in.flags |= SFX_FLAG_LICENCE;
    }
    if (!o.run.empty()) {
        std::string where = o.archivePath.empty() ? std::string("the files packed") : o.archivePath;
        std::string problem = RunProgramProblem(o.run, in.archive, IsPeImage(in.stub), where);
        if (!problem.empty()) throw BuildError("--run \"" + o.run + "\": " + problem);
    }
    for (const std::string& repair : in.archive.repairs)
        std::cerr << "mksfx: note: " << o.archivePath << ": " << repair << "\n";
    if (!o.archivePath.empty()) NoteRefusedNames(o.archivePath, in.archive);
    return in;
}

void BuildSelfExtractor(const Options& o, const Inputs& in) {
    ArchiveLayout layout = WriteWalkableArchive(in.zip, in.archive);
    SelfExtractor sx = Assemble(o.stubPath, in.stub, in.config, layout.stream.data(), layout.stream.size());
    Finish(o.stubPath, sx, in.record, sx.archiveOffset + (uint32_t)layout.endRecord, (uint32_t)in.archive.totalSize,
           in.flags, !o.noCrc);
    WriteFileAtomically(o.outputPath, sx.image, true);
}

// How many archive bytes fit on disk 1 beside or behind the self-extractor.
VolumeRoom RoomOnDisks(const Options& o, const Inputs& in, const SelfExtractor& bare) {
    uint64_t disk = o.spanBytes;
    VolumeRoom room{0, disk, false};
    uint64_t taken = bare.image.size();
    if (o.exeVolumes && bare.pe) {
        // The payload section is padded to a multiple of FileAlignment: the
        // archive's share ends where the padding would start.
        uint64_t align = PeFileAlignment(in.stub);
        uint64_t section = disk > bare.configOffset ? (disk - bare.configOffset) / align * align : 0;
        taken = bare.configOffset + in.config.size();
        if (section > in.config.size()) room.first = section - in.config.size();
        room.firstEndsAtRecord = true;
    } else if (disk > taken) {
        room.first = disk - taken;
    }
    if (room.first == 0)
        throw BuildError("--span " + std::to_string(disk) + ": disk 1 has no room for the archive behind the "
                         "self-extractor, which takes " + std::to_string(taken) + " bytes");
    return room;
}

void BuildSpannedSet(const Options& o, const Inputs& in) {
    SpannedSetNames names = NameSpannedSet(o.outputPath);
    SelfExtractor bare = Assemble(o.stubPath, in.stub, in.config, nullptr, 0);
    ArchiveLayout layout = WriteSpannedArchive(in.zip, in.archive, RoomOnDisks(o, in, bare));
    const std::vector<uint64_t>& ends = layout.volumeEnds;

    uint32_t flags = in.flags | SFX_FLAG_SPANNED | (o.exeVolumes ? (uint32_t)SFX_FLAG_EXE_VOLUMES : 0u);
    SelfExtractor sx =
        o.exeVolumes ? Assemble(o.stubPath, in.stub, in.config, layout.stream.data(), ends[0]) : bare;
    Finish(o.stubPath, sx, in.record, 0, (uint32_t)in.archive.totalSize, flags, !o.noCrc);

    std::vector<std::vector<DiskFile>> disks(ends.size());
    disks[0].push_back(DiskFile{names.ExeName(), sx.image, true});
    for (size_t i = 0; i < ends.size(); i++) {
        if (o.exeVolumes && i == 0) continue;
        uint64_t start = i ? ends[i - 1] : 0;
        Bytes volume(layout.stream.begin() + start, layout.stream.begin() + ends[i]);
        disks[i].push_back(DiskFile{o.exeVolumes ? names.ExeName() : names.ZipName(), std::move(volume),
                                    o.exeVolumes});
    }
    for (size_t i = 0; i < disks.size(); i++) {
        uint64_t used = 0;
        for (const DiskFile& file : disks[i]) used += file.bytes.size();
        if (used > o.spanBytes)
            throw BuildError("internal error: disk " + std::to_string(i + 1) + " would hold " +
                             std::to_string(used) + " bytes, more than --span allows");
    }
    WriteDiskFolders(names, disks);
    std::cout << "mksfx: " << disks.size() << (disks.size() == 1 ? " disk" : " disks") << " written to "
              << names.DiskFolder(1) << (disks.size() > 1 ? " .. disk" + std::to_string(disks.size()) : "")
              << "\n";
}

}  // namespace

int MksfxMain(int argc, char** argv) {
    Options o = ParseOptions(argc, argv);
    BuildCrcTable();
    try {
        if (o.list) return ListSelfExtractor(o.inputs[0]);
        if (o.verify) return VerifySelfExtractor(o.inputs[0], o.passwordFile);
        if (IsArchiveInput(o.inputs)) o.archivePath = o.inputs[0];
        if (o.stubPath.empty()) o.stubPath = DefaultStubPath(argv[0]);
        Inputs in = ReadInputs(o);
        if (o.spanBytes)
            BuildSpannedSet(o, in);
        else
            BuildSelfExtractor(o, in);
    } catch (const BuildErrors& e) {
        for (const std::string& reason : e.reasons) std::cerr << "mksfx: " << reason << "\n";
        return 1;
    } catch (const OptionValueError& e) {
        std::cerr << "mksfx: " << e.what() << "\n";
        return 2;
    } catch (const BuildError& e) {
        std::cerr << "mksfx: " << e.what() << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        std::cerr << "mksfx: out of memory\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "mksfx: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
