// The builder's command line, read the way Unix tools read theirs: long
// options as `--name VALUE` or `--name=VALUE`, the short `-o` as `-o FILE`
// or `-oFILE`, options and operands in any order, `--` ending the options
// (so an input may start with a dash), and a usage error told in one line.
//
// Every option is one row of OPTIONS: one that takes a value names the
// member that receives it, one that takes none names the switch it sets or
// the stub record flag it adds (or both kinds a flag, as --title does).
#include "builder/options.h"

#include <cstdlib>
#include <iostream>

#include "builder/compress.h"
#include "core/sfx_context.h"

#ifndef SFX_VERSION
#define SFX_VERSION "unknown"
#endif

namespace {

struct OptionRow {
    const char* name;
    std::string Options::*value;  // takes a value into this member; null: takes none
    uint32_t recordFlag;          // adds this flag to the stub record's flags
    bool Options::*on;            // sets this switch
    std::vector<std::string> Options::*values;  // takes a value, each time given, into this list
};

const OptionRow OPTIONS[] = {
    {"-o", &Options::outputPath, 0, nullptr},
    {"--stub", &Options::stubPath, 0, nullptr},
    {"--folder", &Options::folder, 0, nullptr},
    {"--message", &Options::message, 0, nullptr},
    {"--title", &Options::title, SFX_FLAG_HAS_TITLE, nullptr},
    {"--info", &Options::info, 0, nullptr},
    {"--run", &Options::run, SFX_FLAG_RUN, nullptr},
    {"--temp", nullptr, SFX_FLAG_TEMP, nullptr},
    {"--license", &Options::licensePath, 0, nullptr},
    {"--span", &Options::spanText, 0, nullptr},
    {"--password-file", &Options::passwordFile, 0, nullptr},
    {"--zipcrypto", nullptr, 0, &Options::zipCrypto},
    {"--ask-first", nullptr, SFX_FLAG_ASK_FIRST, nullptr},
    {"--ok-cancel", nullptr, SFX_FLAG_ASK_OKCANCEL, nullptr},
    {"--auto", nullptr, SFX_FLAG_AUTO, nullptr},
    {"--overwrite", nullptr, SFX_FLAG_OVERWRITE, nullptr},
    {"--title-window", nullptr, SFX_FLAG_TITLE_WINDOW, nullptr},
    {"--no-crc", nullptr, 0, &Options::noCrc},
    {"--exe-volumes", nullptr, 0, &Options::exeVolumes},
    {"--fast", nullptr, 0, &Options::fast},
    {"--lzma", nullptr, 0, &Options::lzma},
    {"--best", nullptr, 0, &Options::best},
    {"--follow-links", nullptr, 0, &Options::followLinks},
    {"--icon", &Options::iconPath, 0, nullptr},
    {"--version-info", nullptr, 0, nullptr, &Options::versionInfo},
    {"--admin", nullptr, 0, &Options::admin},
    {"--no-archiver-button", nullptr, SFX_FLAG_NO_ARCHIVER_BUTTON, nullptr},
    {"--list", nullptr, 0, &Options::list},
    {"--verify", nullptr, 0, &Options::verify},
    {"--help", nullptr, 0, &Options::help},
    {"-h", nullptr, 0, &Options::help},
    {"--version", nullptr, 0, &Options::version},
};

const char USAGE[] =  // up to the compression options
    "usage: mksfx [options] -o OUTPUT PATH...\n"
    "       mksfx [options] -o OUTPUT ARCHIVE.zip\n"
    "       mksfx --list SFX\n"
    "       mksfx --verify [--password-file FILE] SFX\n"
    "\n"
    "Builds a self-extractor: the stub, then the configuration and a ZIP archive.\n"
    "Each PATH is a folder (its contents go in, named relative to it) or a file\n"
    "(it goes in under its own name); they are packed into a new archive, the\n"
    "same bytes for the same files whatever the order of the folders or the\n"
    "umask (but for the random salts or headers of encrypted files). A single\n"
    "ARCHIVE.zip goes in as it is.\n"
    "\n"
    "Options take their value as --option VALUE or --option=VALUE; -- ends the\n"
    "options, so that the paths behind it may start with a dash.\n"
    "\n"
    "  -o OUTPUT        the self-extractor to write (replaced atomically)\n"
    "  --stub PATH      the stub to build on (default: the Windows stub, found\n"
    "                   beside mksfx, in the build tree's win32/ folder, or\n"
    "                   where it is installed, ../lib/arcova-sfx/ from mksfx)\n"
    "  --folder TEXT    default folder to unzip to, at most 260 characters;\n"
    "                   \".\": the current folder. Without it (or with \"\") the\n"
    "                   self-extractor offers the user's temporary folder\n"
    "                   itself (TMP, TEMP); any other text is a folder name\n"
    "  --message TEXT   message shown at start-up, at most 513 characters\n"
    "  --title TEXT     caption of the start-up message, at most 64 characters\n"
    "  --info TEXT      text shown by the -info option, at most 511 characters\n"
    "  --run \"PROGRAM [ARGUMENTS]\"\n"
    "                   after a complete run, start PROGRAM (a file the\n"
    "                   self-extractor unzips, never searched elsewhere) from\n"
    "                   that folder, wait for it and exit with its exit code;\n"
    "                   arguments given to the self-extractor after -- follow\n"
    "                   ARGUMENTS. At most 511 characters\n"
    "  --temp           with --run: unzip into a new private folder under the\n"
    "                   user's temporary folder and remove it when PROGRAM ends\n"
    "  --license FILE   a licence the user must accept before anything is\n"
    "                   unzipped: FILE's text (UTF-8, at most 64 KiB) in a box\n"
    "                   with \"I accept\" and \"Decline\"; unattended runs need\n"
    "                   the self-extractor's /accept switch\n"
    "  --ask-first      the start-up message asks Yes/No and No quits\n"
    "  --ok-cancel      with --ask-first: ask OK/Cancel instead\n"
    "  --auto           unzip without asking (unattended)\n"
    "  --overwrite      overwrite existing files without prompting by default\n"
    "  --title-window   use the title (or \"Setup\") as the dialog's title\n"
    "  --no-archiver-button\n"
    "                   the main dialog has no \"Run Arcova\" button\n"
    "  --icon FILE      the publisher's icon (an .ico file, every image in it)\n"
    "                   in place of the stub's\n"
    "  --version-info KEY=VALUE\n"
    "                   a field of the version resource that the file's\n"
    "                   properties show; once for each of CompanyName,\n"
    "                   FileDescription, FileVersion, LegalCopyright,\n"
    "                   OriginalFilename, ProductName, ProductVersion (UTF-8,\n"
    "                   at most 255 characters). A FileVersion or\n"
    "                   ProductVersion of one to four dotted numbers (0 to\n"
    "                   65535) also sets the numeric version\n"
    "  --admin          Windows asks for administrator rights before the\n"
    "                   self-extractor starts (its manifest requests\n"
    "                   requireAdministrator instead of asInvoker)\n"
    "  --no-crc         store no stub CRC (the self-check is skipped)\n"
    "  --span BYTES     spread the archive over disks of BYTES each (suffix K or M\n"
    "                   for KiB or MiB; 1457664 for a 1.44 MB floppy), written\n"
    "                   to folders disk1/, disk2/, ... beside OUTPUT, nothing to\n"
    "                   OUTPUT itself. With -o DIR/NAME.EXT, disk N holds:\n"
    "                     .windows-label  its volume label, \"PKBACK# 00N\"\n"
    "                     NAME.EXE        on disk 1: the self-extractor\n"
    "                     NAME.ZIP        volume N of the archive; volume 1\n"
    "                                     starts with the spanning signature\n"
    "                   The self-extractor and volume 1 share disk 1's BYTES.\n"
    "  --exe-volumes    with --span: the volumes are NAME.EXE instead; volume 1\n"
    "                   is the self-extractor itself (stub, configuration, then\n"
    "                   the spanning signature and the archive's first bytes)\n";

// The rest of the text, after the compression options (CompressionHelp()).
const char USAGE_END[] =
    "  --follow-links   take the targets of symbolic links; without it a link\n"
    "                   is refused\n"
    "  --password-file FILE\n"
    "                   encrypt every file with the password on FILE's first\n"
    "                   line (UTF-8, 1 to 254 characters; a final line end is\n"
    "                   not part of it) with AES-256 (AE-2 entries, method 99).\n"
    "                   With a strong password the contents stay secret and the\n"
    "                   authentication code of each file detects any change;\n"
    "                   the names, sizes and times of the entries stay visible.\n"
    "                   A random salt per file makes every encrypted build\n"
    "                   differ. With --verify: the password to check the\n"
    "                   entries with.\n"
    "  --zipcrypto      with --password-file: the traditional ZIP encryption\n"
    "                   instead, for old tools (ASCII passwords only). It keeps\n"
    "                   casual readers out and no more: known plain text (an\n"
    "                   .exe header, say) recovers its keys in minutes. The\n"
    "                   self-extractor reads both.\n"
    "  --list           print the configuration and the entries of the\n"
    "                   self-extractor SFX\n"
    "  --verify         check SFX as its stub does at start-up (stub CRC, header\n"
    "                   check value, end of archive, completion marker), then\n"
    "                   decode every entry and check its CRC (and an AES\n"
    "                   entry's password verifier and authentication code);\n"
    "                   exit status 0 when all is well, 1 with the reason\n"
    "                   otherwise\n"
    "  -h, --help       show this text\n"
    "  --version        show the version\n"
    "\n"
    "An archive whose local headers lack their sizes (data descriptors), or\n"
    "with bytes in front of its first entry, is rewritten from its central\n"
    "directory into the form the self-extractor reads; a note says what changed.\n"
    "\n"
    "Packed files and folders keep their modification times as DOS times, in\n"
    "local time. With SOURCE_DATE_EPOCH set (seconds since 1970), times are\n"
    "taken in UTC and none is later than it. Names go in as UTF-8; names that\n"
    "Windows cannot hold, symbolic links, devices, sockets and FIFOs are\n"
    "refused, every one in one run, and so are 65535 entries or more and an\n"
    "archive over 4 GiB. The output, where it lies in a folder packed, is\n"
    "left out of the archive, with a note.\n"
    "\n"
    "On a terminal, a line on standard error tells how many files are packed\n"
    "and which one is being packed.\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be used or a check fails\n"
    "(\"mksfx: PATH: reason\"), 2 for a usage error or a bad option value (a\n"
    "text too long, an unknown --version-info key, an --icon file that is not\n"
    "a valid icon).\n";

// A decimal count of bytes, optionally followed by K (KiB) or M (MiB).
uint64_t ParseByteCount(const std::string& text) {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') digits++;
    std::string unit = text.substr(digits);
    uint64_t scale = unit.empty() ? 1 : (unit == "K" || unit == "k") ? 1024 : (unit == "M" || unit == "m") ? 1048576 : 0;
    if (digits == 0 || digits > 10 || scale == 0) UsageError("--span wants a number of bytes, not '" + text + "'");
    uint64_t bytes = std::stoull(text.substr(0, digits)) * scale;
    if (bytes == 0 || bytes > 0x7FFFFFFF) UsageError("--span wants from 1 byte to 2 GiB, not '" + text + "'");
    return bytes;
}

const OptionRow* FindOption(const std::string& name) {
    for (const OptionRow& row : OPTIONS)
        if (name == row.name) return &row;
    return nullptr;
}

// Checks that the options fit together, once all are read.
void CheckCombination(Options& o) {
    bool readingBack = o.list || o.verify;
    if (o.list && o.verify) UsageError("--list and --verify do not go together");
    if (readingBack) {
        if (o.inputs.size() != 1) UsageError(std::string(o.list ? "--list" : "--verify") + " takes one self-extractor");
        if (!o.outputPath.empty()) UsageError(std::string(o.list ? "--list" : "--verify") + " writes nothing; -o does not go with it");
        if (o.list && !o.passwordFile.empty()) UsageError("--list does not decrypt; --password-file goes with --verify");
        if (!o.iconPath.empty() || !o.versionInfo.empty() || o.admin)
            UsageError(std::string("--icon, --version-info and --admin go with a build; ") +
                       (o.list ? "--list" : "--verify") + " reads what a self-extractor holds");
        if (o.zipCrypto)
            UsageError(std::string("--zipcrypto chooses how a build encrypts; ") + (o.list ? "--list" : "--verify") +
                       " reads the method of each entry");
        return;
    }
    if (o.inputs.empty()) UsageError("no files, folders or archive given");
    if (o.outputPath.empty()) UsageError("no output given (-o OUTPUT)");
    if (!o.spanText.empty()) o.spanBytes = ParseByteCount(o.spanText);
    if (o.exeVolumes && !o.spanBytes) UsageError("--exe-volumes needs --span BYTES");
    if (o.zipCrypto && o.passwordFile.empty()) UsageError("--zipcrypto needs --password-file FILE");
    if (o.fast && o.best) UsageError("--fast and --best do not go together");
    if (o.fast && o.lzma) UsageError("--fast and --lzma do not go together");
    if (o.lzma && !CompressorHasLzma())
        UsageError("--lzma needs an LZMA encoder, which this build of mksfx does not have; the Linux build of "
                   "mksfx compresses with LZMA");
    if (o.best && !CompressorHasZopfli())
        UsageError("--best needs Zopfli, which this build of mksfx does not have; without it, mksfx compresses "
                   "as small as it can");
    if ((o.flags & SFX_FLAG_RUN) && o.run.empty()) UsageError("--run needs a program");
    if ((o.flags & SFX_FLAG_TEMP) && !(o.flags & SFX_FLAG_RUN)) UsageError("--temp needs --run");
    if ((o.flags & SFX_FLAG_ASK_FIRST) && o.message.empty())
        std::cerr << "mksfx: warning: --ask-first has no effect without --message\n";
    if ((o.flags & SFX_FLAG_ASK_OKCANCEL) && !(o.flags & SFX_FLAG_ASK_FIRST))
        std::cerr << "mksfx: warning: --ok-cancel has no effect without --ask-first\n";
}

}  // namespace

void UsageError(const std::string& why) {
    std::cerr << "mksfx: " << why << "\nTry 'mksfx --help' for more information.\n";
    std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    bool operandsOnly = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (operandsOnly || arg.size() < 2 || arg[0] != '-') {
            o.inputs.push_back(arg);  // "-" alone is an operand too
            continue;
        }
        if (arg == "--") {
            operandsOnly = true;
            continue;
        }
        // --name=VALUE, -oVALUE, or the name alone.
        std::string name = arg, value;
        bool attached = false;
        if (arg[1] == '-') {
            size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                name = arg.substr(0, equals);
                value = arg.substr(equals + 1);
                attached = true;
            }
        } else if (arg.size() > 2) {
            name = arg.substr(0, 2);
            value = arg.substr(2);
            attached = true;
        }
        const OptionRow* row = FindOption(name);
        if (!row) UsageError("unrecognised option '" + name + "'");
        if (row->value || row->values) {
            if (!attached) {
                if (i + 1 >= argc) UsageError("option '" + name + "' needs a value");
                value = argv[++i];
            }
            if (row->value) o.*(row->value) = value;
            else (o.*(row->values)).push_back(value);
        } else if (attached) {
            UsageError("option '" + name + "' takes no value");
        }
        o.flags |= row->recordFlag;
        if (row->on) o.*(row->on) = true;
    }
    if (o.help) {
        std::cout << USAGE << CompressionHelp() << USAGE_END;
        std::exit(0);
    }
    if (o.version) {
        std::cout << "mksfx (Arcova Self-Extractor) " SFX_VERSION "\n"
                  << "compresses with " << CompressorNames() << "\n";
        std::exit(0);
    }
    CheckCombination(o);
    return o;
}
