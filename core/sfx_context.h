// SfxContext: the one process-wide state record of the self-extractor.
//
// It is made of parts, each written by the layer named at it and read by
// those above; start-up allocates the buffers they point to and shutdown
// frees them. There is one instance, `sfx`.
#pragma once

#include "core/zip_format.h"
#include "platform/win32_api.h"
#include "decode/zip_aes.h"
#include "decode/zip_crypto.h"
#include "core/header_check.h"

struct InflateTables;

// Bits of the stub record's flags word.
enum : uint32_t {
    SFX_FLAG_OVERWRITE = 0x2,
    SFX_FLAG_HAS_TITLE = 0x10,
    SFX_FLAG_ENCRYPTED = 0x100,
    SFX_FLAG_AUTO = 0x200,
    SFX_FLAG_CRC_AFTER_HEADERS = 0x800,
    SFX_FLAG_SPANNED = 0x1000,
    SFX_FLAG_EXE_VOLUMES = 0x8000,
    SFX_FLAG_TITLE_WINDOW = 0x40000,
    SFX_FLAG_ASK_FIRST = 0x80000,
    SFX_FLAG_ASK_OKCANCEL = 0x100000,
    // The configuration texts are UTF-8, not text of the ANSI code page
    // (set by the builder only when some text needs it).
    SFX_FLAG_UTF8_TEXTS = 0x200000,
    // The configuration block ends with a command to run after a complete
    // run (a sixth string, "PROGRAM [ARGUMENTS]").
    SFX_FLAG_RUN = 0x400000,
    // The files go into a new private folder under the user's temporary
    // folder, removed with everything in it when the program has run.
    SFX_FLAG_TEMP = 0x800000,
    // The main dialog shows no button that hands over to the full archiver.
    SFX_FLAG_NO_ARCHIVER_BUTTON = 0x1000000,
    // A licence to accept lies between the configuration strings and the
    // archive: its text (UTF-8, CR LF line ends), then its length in four
    // bytes.
    SFX_FLAG_LICENCE = 0x2000000,
};

// The longest configuration block that a stub record with `flags` allows:
// a command to run adds its room, UTF-8 texts take three bytes a character.
inline uint32_t ConfigBlockLimit(uint32_t flags) {
    uint32_t limit = CONFIG_BLOCK_LIMIT + ((flags & SFX_FLAG_RUN) ? (uint32_t)RUN_COMMAND_SIZE : 0u);
    return (flags & SFX_FLAG_UTF8_TEXTS) ? 3 * limit : limit;
}

// The exit status of both builds.
enum ExitStatus : int {
    EXIT_COMPLETE = 0,   // a complete run, or -info
    EXIT_FAILED = 1,     // any fatal message: a damaged archive, an I/O error, ...
    EXIT_CANCELLED = 2,  // the user's choice: Cancel, Close, the abort question
};

// Sizes of the long-lived blocks.
enum : unsigned {
    // The folders and the program's own path are at most 260 UTF-16 units,
    // which take at most 780 bytes of UTF-8 (three per unit): the program
    // holds them in UTF-8. Entry names and output paths are longer (see
    // SfxNames).
    PATH_BUFFER_SIZE = 784,
    // Text of the ANSI code page takes at most three bytes of UTF-8 per byte.
    UTF8_PER_ANSI_BYTE = 3,
    // The decoder's output area: 32 KiB of history and room for the bytes
    // decoded between two writes, plus slack for word-at-a-time copies.
    DECODE_AREA_SIZE = 256 * 1024,
    DECODE_AREA_ALLOCATION = DECODE_AREA_SIZE + 64,
    // Entry data is read in pieces of this size (less at its end).
    INPUT_PIECE_SIZE = 64 * 1024,
    CUSTOM_TITLE_SIZE = 65,
    INFO_TEXT_SIZE = 512,
    STARTUP_MESSAGE_SIZE = 514,
    MESSAGE_BUFFER_SIZE = 1025,  // the most wsprintfA writes, with its NUL
    LICENCE_TEXT_LIMIT = 65536,  // bytes of the licence text, at most
};

// The resumption point of fatal errors (see error_trap.h).
struct ErrorTrap {
    void* jumpBuffer[5];
    int code;
};

// The run's configuration: the stub record, the configuration block and the
// command line as start-up (startup/) read them. Read by every layer; the
// main dialog changes only targetFolder and overwriteAll.
struct SfxConfig {
    HINSTANCE instance;
    char* arguments;
    char selfPath[PATH_BUFFER_SIZE];
    char targetFolder[PATH_BUFFER_SIZE];
    char* customTitle;
    char* infoText;
    char* startupMessage;
    char* runCommand;       // "PROGRAM [ARGUMENTS]" to run after a complete run
    char* licenceText;      // the licence to accept (UTF-8), null without one
    DWORD osVersion;
    bool spanned;
    bool volumesAreExe;
    bool archiveEncrypted;  // the record says some entry is encrypted
    bool overwriteAll;
    bool autoMode;
    bool temporaryFolder;   // targetFolder is the private folder to remove
    // The command line (startup/command_line.h): a bit per switch seen, and
    // the values cut out of the argument string.
    uint32_t switches;
    char* autoFolder;       // the folder given to /auto
    char* logPath;          // the file given to /log
    char* passedArguments;  // what follows "--", for the program run afterwards
    char* badSwitch;        // an unknown switch, or one without its value
};

// How the program reports (core/): the message table and buffer, the error
// trap, the run log and the exit status.
struct SfxReport {
    char* messageBuffer;
    char* messageTable;
    ErrorTrap errorTrap;
    // The process's exit status (ExitStatus): that of the last run, or of
    // what ended the program before one.
    int exitStatus;
    HFILE logFile;   // the run log, 0 without one
    bool logFailed;  // a write to the log failed: it was closed
    // Set by the first extraction run: waits for the files it is closing,
    // and is false when one of them failed, its message in messageBuffer.
    bool (*settleRun)();
};

// The archive being read (archive/).
struct SfxInput {
    HFILE inputFile;
    int currentDisk;   // the disk of a spanned set that is in the drive
    BYTE* inputBuffer;  // INPUT_PIECE_SIZE bytes
    BYTE signatures[SIG_COUNT][4];
};

// The name block (core/name_block.h): one allocation of nameRoom bytes a part
// that grows to the longest name met and never shrinks.
struct SfxNames {
    char* entryName;   // the current entry's name, decoded to UTF-8
    char* outputName;  // the path it is written to (its name while only checked or listed)
    unsigned nameRoom;
};

// Everything about the current entry. The walker (archive/) clears it when
// it reads an entry's local header; the output side fills in its file.
struct SfxCurrentEntry {
    LocalHeader localHeader;
    bool entryHasDescriptor;
    bool entryEncrypted;
    BYTE outputKind;  // OutputKind: how outputFile is being written
    HFILE outputFile;
    uint32_t crcRegister;  // the CRC-32 of what was written
    // An AES entry (method 99): its key strength (1 to 3; 0 for any other
    // entry) and vendor version (AES_AE1, AES_AE2), from its AES field.
    BYTE aesStrength;
    BYTE aesVersion;
    ZipKeys keys;       // the traditional decryption's
    ZipAesState aes;    // an AES entry's keys, counter and authentication
};

// The decoder's long-lived buffers (decode/, allocated at start-up).
struct SfxDecoder {
    BYTE* window;  // the inflater's output area, DECODE_AREA_SIZE bytes (also LZMA's record)
    InflateTables* decodeTables;
    // LZMA's window, allocated when an entry first needs it
    // (output/lzma_entry.h).
    BYTE* lzmaWindow;
    uint32_t lzmaWindowSize;
};

// The extraction run's progress (output/).
struct SfxOutput {
    int filesUnzipped;
    uint32_t bytesDone;
    uint32_t bytesAtLastUpdate;
    uint32_t meterShownPlusOne;  // the position the meter shows, plus one; 0 before any
    bool extractionRunning;
};

// The user interface (ui/).
struct SfxUi {
    HWND mainWindow;
    bool meterVisible;
    UINT_PTR meterTimer;
    char* password;      // as the code page spells it (ui/password_store.h)
    char* passwordUtf8;  // the same in UTF-8
    HCURSOR waitCursor;
    HCURSOR arrowCursor;
    HMODULE shellLibrary;
    FARPROC browseForFolder;
    FARPROC getMalloc;
    FARPROC getPathFromIdList;
};

struct SfxContext {
    SfxConfig config;
    SfxReport report;
    SfxInput input;
    SfxNames names;
    SfxCurrentEntry entry;
    SfxDecoder decoder;
    SfxOutput output;
    SfxUi ui;
};

#if defined(_WIN32) && defined(__i386__)
// In the Windows stub every `sfx.field` would otherwise be an absolute
// address: four bytes of code and a relocation at each access. Reached
// through a pointer instead, a field costs one byte of address where it
// lies within 128 bytes of the point the pointer holds, and no relocation.
// The point is the input part: the fields used most lie around it, from
// the report to the entry's header. It comes from a function that the
// optimiser may not look into (so it stays a pointer, not an address), and
// whose result depends on nothing (so one call serves a whole stretch of
// code): where a call clobbered it, the pointer is asked for again, five
// bytes of call without a relocation instead of an address loaded with
// one. None of the decoders' loops touches `sfx`.
[[gnu::const, gnu::noipa]] char* SfxRecordPoint();
inline SfxContext* SfxRecordBase() { return (SfxContext*)(SfxRecordPoint() - offsetof(SfxContext, input)); }
#define sfx (*SfxRecordBase())
#else
extern SfxContext sfx;
#endif
