// The start-up sequence, the hand-over to the front end, and shutdown.
//
// Any fatal error between arming the start-up trap and the end ends the
// program with its message already shown (and logged); the system then
// reclaims what was allocated. The process exits with the status of what
// happened (ExitStatus), or with the exit code of the program it ran.
#include "startup/startup.h"

#include "archive/disk_switch.h"
#include "decode/code_tables.h"
#include "decode/crc32.h"
#include "decode/wipe.h"
#include "output/lzma_entry.h"
#include "output/output_paths.h"
#include "platform/system_text.h"
#include "startup/command_line.h"
#include "core/error_trap.h"
#include "startup/installer.h"
#include "core/run_log.h"
#include "core/message_table.h"
#include "core/path_text.h"
#include "core/stub_record.h"
#include "startup/self_check.h"
#include "startup/target_folder.h"
#include "platform/system_libraries.h"
#include "ui/front_end.h"
#include "ui/password_store.h"
#include "platform/unicode_text.h"

// Cuts `path` at its last separator; returns false when it has none.
static bool CutAtLastSeparator(char* path) {
    char* last = LastSeparator(path);
    if (!last) return false;
    *last = 0;
    return true;
}

// Replaces the last component of selfPath by the file system's long name.
static void UseLongFileName() {
    char found[PATH_BUFFER_SIZE];
    if (!GetLongNameUtf8(sfx.config.selfPath, found, sizeof found)) return;
    char* name = (char*)FileNamePart(sfx.config.selfPath);
    if ((name - sfx.config.selfPath) + lstrlenA(found) < (int)PATH_BUFFER_SIZE) lstrcpyA(name, found);
}

static char* AllocateText(unsigned size) { return (char*)GlobalAlloc(GPTR, size); }

void InitialiseArchive() {
    AssembleSignatures();
    BuildCrcTable();
    sfx.input.inputFile = OpenFileUtf8(sfx.config.selfPath, OF_READ | OF_SHARE_DENY_WRITE);
    if (sfx.input.inputFile == HFILE_ERROR) {
        sfx.input.inputFile = 0;
        FatalHeaderCorrupt();
    }
    if (RecordStubCrc() != 0) VerifyStubCrc(RecordArchiveOffset(), RecordStubCrc(), sfxStubRecord);
    sfx.config.spanned = HasFlag(SFX_FLAG_SPANNED);
    sfx.config.volumesAreExe = HasFlag(SFX_FLAG_EXE_VOLUMES);

    sfx.decoder.window = (BYTE*)GlobalAlloc(GPTR, DECODE_AREA_ALLOCATION);
    sfx.input.inputBuffer = (BYTE*)GlobalAlloc(GPTR, INPUT_PIECE_SIZE);
    sfx.decoder.decodeTables = (InflateTables*)GlobalAlloc(GPTR, sizeof(InflateTables));
    if (!sfx.decoder.window || !sfx.input.inputBuffer || !sfx.decoder.decodeTables) FatalHeaderCorrupt();

    if (!UnpackMessageTable()) FatalHeaderCorrupt();
    if (sfx.config.spanned) AskForDisk(1, true);
    ReadConfigBlock();
    if (!sfx.config.spanned) CheckArchiveEnd();
}

// The status to end with: when a write to the log failed, says so (a box,
// or nothing but the status in a quiet run) and makes a complete run's
// status 1; else `status` as it is.
static int CheckRunLog(int status) {
    if (!sfx.report.logFailed) return status;
    sfx.report.logFailed = false;
    // Before the message table is there the run has failed anyway.
    if (sfx.report.messageTable) {
        char text[MESSAGE_BUFFER_SIZE];
        wsprintfA(text, GetMessageText(MSG_ERROR_WRITING), ShownName(sfx.config.logPath));
        ShowMessage(text, MB_OK | MB_ICONERROR);
    }
    return status == EXIT_COMPLETE ? EXIT_FAILED : status;
}

// The optional message shown before the dialog; returns false when the
// user declined to go on.
static bool ShowStartupMessage() {
    if (!sfx.config.startupMessage || HasSwitch(SWITCH_QUIET)) return true;
    UINT buttons = MB_OK;
    if (HasFlag(SFX_FLAG_ASK_FIRST)) buttons = HasFlag(SFX_FLAG_ASK_OKCANCEL) ? MB_OKCANCEL : MB_YESNO;
    const char* caption =
        HasFlag(SFX_FLAG_HAS_TITLE) && sfx.config.customTitle[0] ? sfx.config.customTitle : kCaption;
    int answer = MessageBoxUtf8(nullptr, sfx.config.startupMessage, caption, buttons | MB_TASKMODAL);
    if (answer == IDNO || answer == IDCANCEL) return false;
    GlobalFree(sfx.config.startupMessage);
    sfx.config.startupMessage = nullptr;
    return true;
}

// The licence, when there is one, is accepted before anything is unzipped:
// by /accept, or by the user when the front end asks. A run that nobody
// answers fails and says why; a check or a listing unzips nothing and needs
// no licence. Returns false when the user declined it.
static bool AcceptLicence(bool checking) {
    if (!sfx.config.licenceText || checking || LicenceAccepted()) return true;
    if (sfx.config.switches & (1u << SWITCH_AUTO | 1u << SWITCH_QUIET))
        FatalError(GetMessageText(MSG_LICENCE_UNANSWERED));
    return AskLicence(sfx.config.licenceText);
}

int SfxMain(HINSTANCE instance, char* arguments) {
    sfx.config.arguments = arguments;
    sfx.report.exitStatus = EXIT_FAILED;
    ReadSwitches(arguments);
    TakeCallersFolder();
    bool infoAsked = HasSwitch(SWITCH_INFO);
    // A relative log name is the caller's: the log opens before the current
    // folder changes.
    bool logOpen = OpenRunLog();
    RestrictLibrarySearch();
    InitialiseCommonControls();
    sfx.ui.waitCursor = LoadCursorA(nullptr, IDC_WAIT);
    sfx.ui.arrowCursor = LoadCursorA(nullptr, IDC_ARROW);

    char folder[512];
    if (GetModulePathUtf8(folder, sizeof folder) && CutAtLastSeparator(folder)) SetCurrentFolderUtf8(folder);

    sfx.config.instance = instance;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    sfx.config.osVersion = GetVersion();

    sfx.ui.shellLibrary = LoadSystemLibrary(kShellLibrary);
    if (sfx.ui.shellLibrary) {
        bool wide = SystemTakesWideText();
        sfx.ui.browseForFolder = GetProcAddress(sfx.ui.shellLibrary, wide ? "SHBrowseForFolderW" : "SHBrowseForFolder");
        sfx.ui.getMalloc = GetProcAddress(sfx.ui.shellLibrary, "SHGetMalloc");
        sfx.ui.getPathFromIdList =
            GetProcAddress(sfx.ui.shellLibrary, wide ? "SHGetPathFromIDListW" : "SHGetPathFromIDList");
    }

    sfx.config.customTitle = AllocateText(CUSTOM_TITLE_SIZE * UTF8_PER_ANSI_BYTE);
    sfx.config.infoText = AllocateText(INFO_TEXT_SIZE * UTF8_PER_ANSI_BYTE);
    sfx.report.messageBuffer = AllocateText(MESSAGE_BUFFER_SIZE);

    GetModulePathUtf8(sfx.config.selfPath, PATH_BUFFER_SIZE);
    UseLongFileName();

    int trapped = ARM_ERROR_TRAP();
    if (trapped != TRAP_ARMED) {
        RemoveTemporaryFolder();
        return CheckRunLog(ExitStatusOf(trapped));
    }
    if (!sfx.config.customTitle || !sfx.config.infoText || !sfx.report.messageBuffer) FatalHeaderCorrupt();
    InitialiseArchive();
    if (!logOpen) FatalNameError(MSG_CANT_CREATE_FILE, sfx.config.logPath);
    if (sfx.config.badSwitch && kRefuseUnknownSwitches) {
        char shown[64];
        CopyWholeChars(shown, sfx.config.badSwitch, sizeof shown);
        wsprintfA(sfx.report.messageBuffer, GetMessageText(MSG_UNKNOWN_SWITCH), shown);
        FatalError(sfx.report.messageBuffer);
    }

    if (!HeadersIntact()) FatalError(GetMessageText(MSG_ARCHIVE_DAMAGED));
    if (AskingForHelp() || HasSwitch(SWITCH_VERSION)) {
        ShowSwitches(!AskingForHelp());
        return CheckRunLog(EXIT_COMPLETE);
    }
    if (infoAsked) {
        ShowMessage(sfx.config.infoText, MB_OK);
        return CheckRunLog(EXIT_COMPLETE);
    }
    if ((sfx.config.osVersion & 0xFF) < 4) {
        ShowMessage(GetMessageText(MSG_NEEDS_WINDOWS), MB_OK);
        return EXIT_FAILED;
    }
    if (RecordCompletionMarker() == 0) FatalError(GetMessageText(MSG_INCOMPLETE));
    // /overwrite is the dialog's check box ticked from the command line.
    sfx.config.overwriteAll = HasFlag(SFX_FLAG_OVERWRITE) || HasSwitch(SWITCH_OVERWRITE);
    sfx.config.archiveEncrypted = HasFlag(SFX_FLAG_ENCRYPTED);
    RegisterFrontEnd();
    if (!ShowStartupMessage()) return EXIT_CANCELLED;
    // A check or a listing writes nothing and runs nothing.
    bool checking = HasSwitch(SWITCH_TEST) || HasSwitch(SWITCH_LIST);
    if (!AcceptLicence(checking)) return EXIT_CANCELLED;
    sfx.config.autoMode = HasFlag(SFX_FLAG_AUTO);
    ApplySwitches();
    if (HasFlag(SFX_FLAG_TEMP) && !checking) UseTemporaryFolder();
    // Variables of the configured folder, unless another one takes its
    // place; a listing needs no folder.
    else if (!(sfx.config.autoFolder && *sfx.config.autoFolder) && !HasSwitch(SWITCH_LIST)) ExpandFolderVariables();
    // The front end leaves the status of its last run; none is a cancel.
    sfx.report.exitStatus = EXIT_CANCELLED;
    RunFrontEnd();
    if (sfx.report.exitStatus == EXIT_COMPLETE && sfx.config.runCommand && !checking) sfx.report.exitStatus = RunInstalledProgram();
    RemoveTemporaryFolder();
    int status = CheckRunLog(sfx.report.exitStatus);
    ReleaseAll();
    return status;
}

// The blocks of global memory that `sfx` holds, by their place in it (all
// pointers): one loop frees and forgets them all.
static const unsigned short kAllocatedBlocks[] = {
    offsetof(SfxContext, decoder.window),        offsetof(SfxContext, input.inputBuffer),
    offsetof(SfxContext, decoder.decodeTables),  offsetof(SfxContext, config.customTitle),
    offsetof(SfxContext, config.infoText),       offsetof(SfxContext, config.licenceText),
    offsetof(SfxContext, report.messageBuffer),  offsetof(SfxContext, report.messageTable),
    offsetof(SfxContext, names.entryName),
};

void ReleaseAll() {
    for (unsigned short offset : kAllocatedBlocks) {
        void*& block = *(void**)((char*)&sfx + offset);
        if (block) GlobalFree(block);
        block = nullptr;
    }
    ReleaseLzma();
    if (sfx.input.inputFile) _lclose(sfx.input.inputFile);
    if (sfx.entry.outputFile && sfx.entry.outputFile != HFILE_ERROR) _lclose(sfx.entry.outputFile);
    sfx.input.inputFile = sfx.entry.outputFile = 0;
    // The password and the last entry's keys do not outlive the run.
    ForgetPassword();
    WipeSecret(&sfx.entry, sizeof sfx.entry);
    sfx.names.nameRoom = 0;
    if (sfx.ui.shellLibrary) FreeLibrary(sfx.ui.shellLibrary);
    sfx.ui.shellLibrary = nullptr;
}
