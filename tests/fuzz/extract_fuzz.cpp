// libFuzzer target: a whole extraction run over an archive that the fuzzer
// writes. The run must end (no hang), touch no memory it does not own, and
// create nothing outside its Unzip-to folder: the POSIX layer's sandbox
// stops the process on the first creation elsewhere. The first input byte
// chooses whether the run treats the data as a spanned set's only volume,
// whether existing files are overwritten, whether a password is given, and
// whether the run takes Unix modes from the central directory as the
// native front end does, and whether it is a check (/test) or a listing
// (/list), which must create nothing at all.
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "archive/central_modes.h"
#include "output/extraction.h"
#include "tests/core/in_process_run.h"
#include "core/switches.h"
#include "decode/code_tables.h"
#include "decode/crc32.h"
#include "platform/entry_modes.h"
#include "platform/posix/posix_layer.h"
#include "core/error_trap.h"
#include "core/message_table.h"
#include "core/stub_record.h"

namespace {

std::string scratch;  // POSIX folder of this fuzzing process

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Folders given their recorded modes may lack the owner's access.
int OpenUp(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DNR) chmod(path, 0700);
    return 0;
}

void RemoveTree(const std::string& path) {
    nftw(path.c_str(), OpenUp, 16, FTW_PHYS);
    nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

// Where the last end record signature lies in [data, data + size), or 0.
uint32_t LastEndRecord(const uint8_t* data, size_t size) {
    for (size_t at = size >= 22 ? size - 22 + 1 : 0; at-- > 0;) {
        if (data[at] == 'P' && data[at + 1] == 'K' && data[at + 2] == 5 && data[at + 3] == 6) return (uint32_t)at;
    }
    return 0;
}

void SetUpOnce() {
    char folder[] = "/tmp/sfx-extract-fuzz-XXXXXX";
    if (!mkdtemp(folder)) abort();
    scratch = folder;
    atexit([] { RemoveTree(scratch); });
    // A listing writes a line per entry; the fuzzer's own report goes to stderr.
    if (!freopen("/dev/null", "w", stdout)) abort();
    PrepareInProcessRuns();
    if (!sfx.report.messageTable) abort();
    SetSandboxForTesting((scratch + "/out").c_str());
}

void SetRecordU32(unsigned offset, uint32_t v) {
    for (int k = 0; k < 4; k++) sfxStubRecord[offset + k] = (BYTE)(v >> (8 * k));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (scratch.empty()) SetUpOnce();
    if (size == 0) return 0;
    uint8_t mode = data[0];
    RemoveTree(scratch + "/out");
    SetWriteBudgetForTesting(16u << 20);  // a bomb ends as a full disk

    // The archive is the volume of a one-disk set (".ZIP" volumes are read
    // from byte 0) or a self-extractor's payload at archive offset 0.
    std::string archive = scratch + "/sfx.ZIP";
    FILE* f = fopen(archive.c_str(), "wb");
    if (!f) abort();
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);
    FILE* label = fopen((scratch + "/.windows-label").c_str(), "wb");
    fputs("PKBACK# 001", label);
    fclose(label);

    SetModulePathForTesting((scratch + "/sfx.exe").c_str());
    ToWindowsPath((scratch + "/sfx.exe").c_str(), sfx.config.selfPath, PATH_BUFFER_SIZE);
    ToWindowsPath((scratch + "/out").c_str(), sfx.config.targetFolder, PATH_BUFFER_SIZE);
    SetRecordU32(RECORD_ARCHIVE_OFFSET, 0);
    sfx.config.spanned = (mode & 1) != 0;
    sfx.config.volumesAreExe = false;
    sfx.config.overwriteAll = (mode & 2) != 0;
    static char password[] = "secret";
    sfx.ui.password = (mode & 4) ? password : nullptr;
    std::string plain = scratch + "/sfx.ZIP";
    char windowsArchive[PATH_BUFFER_SIZE];
    ToWindowsPath(plain.c_str(), windowsArchive, sizeof windowsArchive);
    sfx.input.inputFile = _lopen(windowsArchive, OF_READ);
    if (sfx.input.inputFile == HFILE_ERROR) abort();
    sfx.input.currentDisk = 1;
    bool modes = (mode & 8) && !sfx.config.spanned;
    SetRecordU32(RECORD_EOCD_OFFSET, modes ? LastEndRecord(data + 1, size - 1) : 0);
    if (modes) {
        lstrcpyA(sfx.config.selfPath, windowsArchive);
        LoadCentralModes();
        SetEntryModeFunction(CurrentEntryMode);
    }

    sfx.config.switches = ((mode & 16) ? 1u << SWITCH_TEST : 0u) | ((mode & 32) ? 1u << SWITCH_LIST : 0u);

    RunExtraction();
    ApplyFolderModes();
    SetEntryModeFunction(nullptr);
    FreeCentralModes();
    struct stat made;
    if (sfx.config.switches && stat((scratch + "/out").c_str(), &made) == 0) {
        fprintf(stderr, "a check or a listing created %s/out\n", scratch.c_str());
        abort();
    }
    sfx.config.switches = 0;

    if (sfx.input.inputFile) _lclose(sfx.input.inputFile);
    sfx.input.inputFile = 0;
    sfx.ui.password = nullptr;
    SetWriteBudgetForTesting(0);
    return 0;
}
