// SfxContext: the one process-wide state record of the self-extractor.
//
// Every part of the program reads and writes these fields directly; start-up
// allocates the buffers they point to and shutdown frees them. There is one
// instance, `sfx`. Fields are grouped by the subsystem that owns them.
#pragma once

#include "core/zip_format.h"
#include "platform/win32_api.h"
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
    // nameRoom).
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
};

// The resumption point of fatal errors (see error_trap.h).
struct ErrorTrap {
    void* jumpBuffer[5];
    int code;
};

struct SfxContext {
    // Start-up and configuration.
    HINSTANCE instance;
    char* arguments;
    char selfPath[PATH_BUFFER_SIZE];
    char targetFolder[PATH_BUFFER_SIZE];
    char* customTitle;
    char* infoText;
    char* startupMessage;
    char* messageBuffer;
    char* messageTable;
    HCURSOR waitCursor;
    HCURSOR arrowCursor;
    ErrorTrap errorTrap;
    DWORD osVersion;
    HMODULE shellLibrary;
    FARPROC browseForFolder;
    FARPROC getMalloc;
    FARPROC getPathFromIdList;
    BYTE signatures[SIG_COUNT][4];
    bool spanned;
    bool volumesAreExe;
    bool archiveEncrypted;
    bool overwriteAll;
    bool autoMode;
    // The process's exit status (ExitStatus): that of the last run, or of
    // what ended the program before one.
    int exitStatus;

    // The command line (command_line.h): a bit per switch seen, and the
    // values cut out of the argument string.
    uint32_t switches;
    char* autoFolder;        // the folder given to /auto
    char* logPath;           // the file given to /log
    char* passedArguments;   // what follows "--", for the program run afterwards
    char* badSwitch;         // an unknown switch, or one without its value
    HFILE logFile;           // the run log, 0 without one
    bool logFailed;          // a write to the log failed: it was closed
    char* runCommand;        // "PROGRAM [ARGUMENTS]" to run after a complete run
    bool temporaryFolder;    // targetFolder is the private folder to remove

    // Archive input.
    HFILE inputFile;
    int currentDisk;
    BYTE* inputBuffer;  // INPUT_PIECE_SIZE bytes
    LocalHeader localHeader;
    // The name block: entryName, outputName, the folder CreateFolders last
    // saw to exist, room to read a name and its extra field in, and the path
    // of a temporary output file, nameRoom bytes each. It grows to the longest name met (ReserveNameRoom) and
    // never shrinks, so an archive of short names keeps it small.
    char* entryName;   // the entry's name, then its output path
    char* outputName;  // the output path that messages and the Meter name
    unsigned nameRoom;
    bool entryHasDescriptor;
    bool extractionRunning;

    // Decoding.
    BYTE* window;  // the decoder's output area, DECODE_AREA_SIZE bytes
    InflateTables* decodeTables;
    ZipKeys keys;  // the traditional decryption's, for the current entry

    // Output.
    HFILE outputFile;
    BYTE outputKind;  // OutputKind: how outputFile is being written
    uint32_t crcRegister;
    int filesUnzipped;
    uint32_t bytesDone;
    uint32_t bytesAtLastUpdate;
    uint32_t meterShownPlusOne;  // the position the meter shows, plus one; 0 before any

    // User interface.
    HWND mainWindow;
    bool meterVisible;
    UINT_PTR meterTimer;
    char* password;
};

extern SfxContext sfx;
