// mksfx: builds a self-extractor from a stub and a ZIP archive.
//
// The output is the stub, then the payload (the configuration block followed
// by the unchanged ZIP archive), with the stub record inside the stub's data
// filled in: where the payload lies, the archive's total size, the flags, the
// header check value and the stub CRC. A PE stub (the Windows self-extractor)
// gets the payload as an extra section `_arcova_`; any other stub (the native
// one) simply has it appended.
//
// The archive is appended byte for byte. The stub walks it through its local
// headers from the archive offset on and never uses the offsets stored in the
// central directory, so they need no rewriting; CheckArchive() refuses what
// that walk could not read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "decode/crc32.h"
#include "startup/header_check.h"
#include "startup/sfx_context.h"
#include "tools/mksfx_bytes.h"
#include "tools/mksfx_pe.h"
#include "tools/mksfx_zip.h"

namespace fs = std::filesystem;

namespace {

const char RECORD_MAGIC[] = "QVL\x01sfx\x02";
const uint32_t COMPLETION_MARKER = 0xFFFF;
const size_t MAX_CONFIG_BLOCK = 1256;

struct Options {
    std::string stubPath;
    std::string outputPath;
    std::string archivePath;
    std::string folder, message, title, info;
    uint32_t flags = 0;
    bool storeCrc = true;
};

const char USAGE[] =
    "usage: mksfx [options] -o OUTPUT ARCHIVE.zip\n"
    "\n"
    "Builds a self-extractor: the stub, then the configuration and ARCHIVE.zip.\n"
    "\n"
    "  -o OUTPUT        the self-extractor to write (replaced atomically)\n"
    "  --stub PATH      the stub to build on (default: sfxstub.exe beside mksfx,\n"
    "                   else ../win32/sfxstub.exe from there)\n"
    "  --folder TEXT    default folder to unzip to (\".\": the current folder;\n"
    "                   none: the temporary folder), at most 260 bytes\n"
    "  --message TEXT   message shown at start-up, at most 513 bytes\n"
    "  --title TEXT     caption of the start-up message, at most 64 bytes\n"
    "  --info TEXT      text shown by the -info option, at most 511 bytes\n"
    "  --ask-first      the start-up message asks Yes/No and No quits\n"
    "  --ok-cancel      with --ask-first: ask OK/Cancel instead\n"
    "  --auto           unzip without asking (unattended)\n"
    "  --overwrite      overwrite existing files without prompting by default\n"
    "  --title-window   use the title (or \"Setup\") as the dialog's title\n"
    "  --no-crc         store no stub CRC (the self-check is skipped)\n"
    "  --help           show this text\n";

[[noreturn]] void UsageError(const std::string& why) {
    std::cerr << "mksfx: " << why << "\n\n" << USAGE;
    std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    struct Text { const char* name; std::string* value; } texts[] = {
        {"-o", &o.outputPath}, {"--stub", &o.stubPath}, {"--folder", &o.folder},
        {"--message", &o.message}, {"--title", &o.title}, {"--info", &o.info},
    };
    struct Flag { const char* name; uint32_t bit; } flags[] = {
        {"--ask-first", SFX_FLAG_ASK_FIRST}, {"--ok-cancel", SFX_FLAG_ASK_OKCANCEL},
        {"--auto", SFX_FLAG_AUTO}, {"--overwrite", SFX_FLAG_OVERWRITE},
        {"--title-window", SFX_FLAG_TITLE_WINDOW},
    };
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        bool known = false;
        for (const Text& t : texts) {
            if (arg != t.name) continue;
            if (i + 1 >= argc) UsageError(arg + " needs a value");
            *t.value = argv[++i];
            if (arg == "--title") o.flags |= SFX_FLAG_HAS_TITLE;
            known = true;
        }
        for (const Flag& f : flags) {
            if (arg != f.name) continue;
            o.flags |= f.bit;
            known = true;
        }
        if (known) continue;
        if (arg == "--no-crc") {
            o.storeCrc = false;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            std::exit(0);
        } else if (arg.size() > 1 && arg[0] == '-') {
            UsageError("unknown option " + arg);
        } else if (o.archivePath.empty()) {
            o.archivePath = arg;
        } else {
            UsageError("more than one archive given");
        }
    }
    if (o.archivePath.empty()) UsageError("no archive given");
    if (o.outputPath.empty()) UsageError("no output given (-o OUTPUT)");
    if ((o.flags & SFX_FLAG_ASK_FIRST) && o.message.empty())
        std::cerr << "mksfx: warning: --ask-first has no effect without --message\n";
    if ((o.flags & SFX_FLAG_ASK_OKCANCEL) && !(o.flags & SFX_FLAG_ASK_FIRST))
        std::cerr << "mksfx: warning: --ok-cancel has no effect without --ask-first\n";
    return o;
}

// sfxstub.exe beside this program, else in ../win32/ (the native build sits
// in build/native/, the Windows stub in build/win32/).
std::string DefaultStubPath(const char* argv0) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) self = fs::absolute(argv0, ec);
    fs::path beside = self.parent_path() / "sfxstub.exe";
    if (fs::exists(beside, ec)) return beside.string();
    return (self.parent_path() / ".." / "win32" / "sfxstub.exe").lexically_normal().string();
}

Bytes ReadFile(const std::string& path, const char* what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError(std::string("cannot open the ") + what + " " + path + ": " + std::strerror(errno));
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw BuildError(std::string("cannot read the ") + what + " " + path);
    return data;
}

// Writes next to the target and renames over it, so that a failed build
// never leaves a half-written self-extractor under the output name.
void WriteFileAtomically(const std::string& path, const Bytes& data) {
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0) throw BuildError("cannot create a file beside " + path + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (size_t)n;
    }
    int error = done == data.size() ? 0 : errno;
    if (!error && fchmod(fd, 0755) != 0) error = errno;
    if (!error && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    if (!error && rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        unlink(temp.c_str());
        throw BuildError("cannot write " + path + ": " + std::strerror(error ? error : EIO));
    }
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

void AppendString(Bytes& block, const std::string& text, const char* option, size_t limit) {
    if (text.size() > limit)
        throw BuildError(std::string(option) + " is " + std::to_string(text.size()) + " bytes long; at most " +
                         std::to_string(limit) + " are allowed");
    block.insert(block.end(), text.begin(), text.end());
    block.push_back(0);
}

// Five NUL-terminated strings: folder, one the stub skips, start-up message,
// title, information text.
Bytes BuildConfigBlock(const Options& o) {
    Bytes block;
    AppendString(block, o.folder, "--folder", PATH_BUFFER_SIZE - 1);
    AppendString(block, "", "", 0);
    AppendString(block, o.message, "--message", STARTUP_MESSAGE_SIZE - 1);
    AppendString(block, o.title, "--title", CUSTOM_TITLE_SIZE - 1);
    AppendString(block, o.info, "--info", INFO_TEXT_SIZE - 1);
    if (block.size() > MAX_CONFIG_BLOCK)
        throw BuildError("the folder, message, title and info texts take " + std::to_string(block.size()) +
                         " bytes with their terminators; at most " + std::to_string(MAX_CONFIG_BLOCK) +
                         " are allowed together");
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

void Build(const Options& o) {
    Bytes stub = ReadFile(o.stubPath, "stub");
    Bytes zip = ReadFile(o.archivePath, "archive");
    ArchiveFacts facts;
    try {
        facts = CheckArchive(zip);
    } catch (const BuildError& e) {
        throw BuildError(o.archivePath + ": " + e.what());
    }
    if (facts.totalSize > UINT32_MAX)
        throw BuildError(o.archivePath + ": the entries add up to more than 4 GiB, which the self-extractor's "
                                         "progress count cannot hold");
    size_t record = FindRecord(stub);
    Bytes config = BuildConfigBlock(o);

    uint32_t flags = o.flags;
    if (facts.encrypted) flags |= SFX_FLAG_ENCRYPTED;
    Bytes payload = config;
    payload.insert(payload.end(), zip.begin(), zip.end());

    Bytes out = stub;
    uint64_t configOffset;
    bool pe = IsPeImage(stub);
    if (pe) {
        flags |= SFX_FLAG_CRC_AFTER_HEADERS;
        configOffset = AppendPayloadSection(out, payload, (uint32_t)config.size());
    } else {
        configOffset = out.size();
        out.insert(out.end(), payload.begin(), payload.end());
    }
    if (out.size() > 0x7FFFFFFF) throw BuildError("the finished self-extractor would exceed 2 GiB");

    uint32_t archiveOffset = (uint32_t)(configOffset + config.size());
    FillRecord(out, record, (uint32_t)configOffset, archiveOffset, archiveOffset + facts.endRecordOffset,
               (uint32_t)facts.totalSize, flags, o.storeCrc);
    // Last: the image checksum covers every byte, and neither the header
    // check nor the stub CRC reads the field.
    if (pe) UpdatePeChecksum(out);
    WriteFileAtomically(o.outputPath, out);
}

}  // namespace

int main(int argc, char** argv) {
    Options o = ParseOptions(argc, argv);
    if (o.stubPath.empty()) o.stubPath = DefaultStubPath(argv[0]);
    BuildCrcTable();
    try {
        Build(o);
    } catch (const BuildError& e) {
        std::cerr << "mksfx: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
