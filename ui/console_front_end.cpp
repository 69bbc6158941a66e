// The front end of the native self-extractor: the main dialog's
// conversation on the console.
//
// It says what will be unzipped, asks for the Unzip-to folder (an empty
// answer takes the configured or default folder), asks for the password of
// an encrypted archive, runs the extraction with a progress bar on a
// terminal, and reports the result. In unattended mode it asks for no
// folder. Answers come from standard input, so a pipe can give them all.
//
// Folders are shown and read as the shell writes them: a relative folder,
// typed or given, is taken from the shell's current folder, not the
// program's. Where the dialog names its buttons, the console says what to
// type instead.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "archive/central_modes.h"
#include "output/extraction.h"
#include "decode/wipe.h"
#include "ui/password_store.h"
#include "core/zip_format.h"
#include "output/output_paths.h"
#include "core/path_text.h"
#include "platform/console_text.h"
#include "platform/entry_modes.h"
#include "core/switches.h"
#include "platform/shell_paths.h"
#include "core/error_trap.h"
#include "core/run_log.h"
#include "core/message_table.h"
#include "core/shown_text.h"
#include "core/help_columns.h"
#include "ui/console_terminal.h"
#include "ui/front_end.h"

void RegisterFrontEnd() {}

// Reads one line from standard input without its line end; false at the end
// of input. On a terminal, `hidden` turns the echo off while typing.
static bool ReadAnswer(char* line, int size, bool hidden) {
    termios saved;
    bool restore = hidden && isatty(0) && tcgetattr(0, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= ~(tcflag_t)ECHO;
        tcsetattr(0, TCSANOW, &quiet);
    }
    bool got = fgets(line, size, stdin) != nullptr;
    if (restore) {
        tcsetattr(0, TCSANOW, &saved);
        fputc('\n', stderr);
    }
    if (!got) return false;
    line[strcspn(line, "\r\n")] = 0;
    return true;
}

// What the dialog's instruction says, in the console's words.
static const char kInstruction[] =
    "To unzip all files in %s: press Enter to unzip into the folder shown, or type another folder.";
static const char kAutoInstruction[] = "Unzipping all files in %s.";

// Takes `typed` (a folder as the shell writes it) as the Unzip-to folder;
// false, with the message shown, when its full path is too long for it.
static bool TakeFolder(const char* typed) {
    char windows[PATH_BUFFER_SIZE];
    if (ShellPathToWindows(typed, windows, sizeof windows)) {
        lstrcpyA(sfx.config.targetFolder, windows);
        return true;
    }
    wsprintfA(sfx.report.messageBuffer, GetMessageText(MSG_CANT_CREATE_FOLDER), ShownName(typed));
    ShowMessage(sfx.report.messageBuffer, MB_OK | MB_ICONERROR);
    return false;
}

// The initial folder, as the dialog would put it into its folder box, with
// its full path.
static bool PrepareTargetFolder() {
    if (!sfx.config.targetFolder[0] && !DefaultTargetFolder(sfx.config.targetFolder)) return true;
    char given[PATH_BUFFER_SIZE];
    lstrcpyA(given, sfx.config.targetFolder);
    return TakeFolder(given);
}

// Writes text and a line end to standard error as the console shows it.
static void PrintLine(const char* label, const char* text) {
    char shown[2048];
    ToConsoleText(text, shown, sizeof shown);
    fprintf(stderr, "%s%s\n", label, shown);
}

// The Unzip-to folder as the console shows it.
static void ShowTargetFolder(char* shown, size_t size) {
    char posix[1024];
    WindowsPathToShown(sfx.config.targetFolder, posix, sizeof posix);
    ToConsoleText(posix, shown, size);
}

// Asks for the Unzip-to folder; an empty answer keeps the one offered.
static bool AskTargetFolder() {
    char shown[1024];
    ShowTargetFolder(shown, sizeof shown);
    fprintf(stderr, "%s [%s] ", GetMessageText(MSG_UNZIP_TO_FOLDER), shown);
    fflush(stderr);
    char line[1024];
    if (!ReadAnswer(line, sizeof line, false)) {
        fputc('\n', stderr);
        return true;
    }
    if (!isatty(0)) PrintLine("", line);
    return !line[0] || TakeFolder(line);
}


// Asks for the password of an encrypted archive until one is typed, as the
// password dialog does; at the end of input there is nobody left to ask,
// and the run stops with "No password specified".
static bool AskPassword() {
    if (!sfx.config.archiveEncrypted) return true;
    char line[1024];
    for (;;) {
        fputs("Password: ", stderr);
        fflush(stderr);
        if (!ReadAnswer(line, sizeof line, true)) {
            fputc('\n', stderr);
            ShowMessage(GetMessageText(MSG_NO_PASSWORD), MB_OK | MB_ICONERROR);
            return false;
        }
        if (!isatty(0)) fputc('\n', stderr);
        if (line[0]) break;
    }
    // The terminal's bytes are the code page's, and UTF-8.
    bool kept = KeepPassword(line, line);
    WipeSecret(line, sizeof line);
    return kept;
}

// The licence question, after the text.
static const char kLicenceQuestion[] = "Do you accept the licence agreement above?";

// Shows the licence on standard error, its line ends (CR LF) as the
// terminal's and the other controls that could drive the terminal (any but
// tabs) as "?", and asks Yes or No, No by default. The answer must come from
// someone at a terminal: without one on standard input the run fails and
// says how to accept the licence.
bool AskLicence(const char* text) {
    if (!isatty(0)) FatalError(GetMessageText(MSG_LICENCE_UNANSWERED));
    EndConsoleLine();
    unsigned char c = '\n';
    for (const char* p = text; *p; p++) {
        c = (unsigned char)*p;
        if (c == '\r' && p[1] == '\n') continue;
        bool control = (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F;
        fputc(control ? '?' : c, stderr);
    }
    if (c != '\n') fputc('\n', stderr);
    return ShowMessage(kLicenceQuestion, MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

// One line of /list on standard output: size, date and time, method, name.
void ListEntry() {
    const LocalHeader& header = sfx.entry.localHeader;
    unsigned date = header.modDate, time = header.modTime;
    char method[16];
    if (header.method == METHOD_STORED || header.method == METHOD_DEFLATED) {
        snprintf(method, sizeof method, "%s", header.method == METHOD_DEFLATED ? "Deflated" : "Stored");
    } else {
        snprintf(method, sizeof method, "method %u", (unsigned)header.method);
    }
    char line[128];
    snprintf(line, sizeof line, "%10lu  %04u-%02u-%02u %02u:%02u  %-9s  ", (unsigned long)header.uncompressedSize,
             (date >> 9) + 1980, (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, method);
    // A spelled-out character takes at most ten bytes, the name's UTF-8 one.
    size_t length = strlen(sfx.names.entryName);
    std::string shown(10 * length + 4, '\0');
    SpellOutText(sfx.names.entryName, sfx.names.entryName + length, &shown[0], (unsigned)shown.size());
    printf("%s%s\n", line, shown.c_str());
    LogLine(line, sfx.names.entryName);
}

void ShowSwitches(bool versionOnly) {
    const char* text = GetMessageText(MSG_USAGE);
    if (versionOnly) {
        printf("%.*s\n", (int)strcspn(text, "\n"), text);
    } else {
        std::string columns(strlen(text) * 2 + HELP_COLUMN, '\0');
        HelpAsColumns(text, &columns[0]);
        printf("%s\n", columns.c_str());
    }
}

// A run restores the Unix modes the archive records: the POSIX layer asks
// CurrentEntryMode for every file and folder it creates.
static void StartEntryModes() {
    LoadCentralModes();
    SetEntryModeFunction(CurrentEntryMode);
}

// Gives the run's folders their modes (the innermost first) and lets the
// directory go.
static void FinishEntryModes() {
    ApplyFolderModes();
    SetEntryModeFunction(nullptr);
    FreeCentralModes();
}

// /quiet and /list: nothing on the console but the list; every question
// takes the answer that loses nothing (ShowMessage), and no password is
// asked for, so the first encrypted file fails the run.
static void RunUnattended() {
    bool listing = HasSwitch(SWITCH_LIST);
    sfx.report.exitStatus = EXIT_FAILED;
    if (!listing && !PrepareTargetFolder()) return;
    if (!listing && !sfx.config.targetFolder[0]) {
        ShowMessage(GetMessageText(MSG_NO_FOLDER), MB_OK | MB_ICONERROR);
        return;
    }
    sfx.output.bytesDone = sfx.output.bytesAtLastUpdate = sfx.output.meterShownPlusOne = 0;
    sfx.output.filesUnzipped = 0;
    if (!listing) StartEntryModes();
    int result = RunExtraction();
    if (!listing) FinishEntryModes();
    sfx.report.exitStatus = ExitStatusOf(result);
    if (result == 0 && !listing) LogLine(RunSummary());
}

void RunFrontEnd() {
    if (HasSwitch(SWITCH_QUIET) || HasSwitch(SWITCH_LIST)) {
        RunUnattended();
        return;
    }
    const char* name = FileNamePart(sfx.config.selfPath);
    if (lstrlenA(name) > 24) name = GetMessageText(MSG_THIS_FILE);
    wsprintfA(sfx.report.messageBuffer, sfx.config.autoMode ? kAutoInstruction : kInstruction, name);
    PrintLine("", sfx.report.messageBuffer);

    sfx.report.exitStatus = EXIT_FAILED;
    if (!PrepareTargetFolder()) return;
    if (sfx.config.autoMode) {
        char shown[1024];
        ShowTargetFolder(shown, sizeof shown);
        fprintf(stderr, "%s %s\n", GetMessageText(MSG_UNZIP_TO_FOLDER), shown);
    } else if (!AskTargetFolder()) {
        return;
    }
    if (!sfx.config.targetFolder[0]) {
        ShowMessage(GetMessageText(MSG_NO_FOLDER), MB_OK | MB_ICONERROR);
        return;
    }
    if (!AskPassword()) return;  // the input ended before a password

    sfx.output.bytesDone = sfx.output.bytesAtLastUpdate = sfx.output.meterShownPlusOne = 0;
    sfx.output.filesUnzipped = 0;
    StartEntryModes();
    BeginConsoleProgress();
    int result = RunExtraction();
    FinishEntryModes();
    EndConsoleProgress(result == 0);
    sfx.report.exitStatus = ExitStatusOf(result);
    if (result != 0) {
        fprintf(stderr, "%s\n", GetMessageText(MSG_UNZIP_ABORTED));
        return;
    }
    const char* summary = RunSummary();
    fprintf(stderr, "%s\n", summary);
    LogLine(summary);
}
