// The front end of the native self-extractor: the main dialog's
// conversation on the console.
//
// It says what will be unzipped, asks for the Unzip-to folder (an empty
// answer takes the configured or default folder), asks for the password of
// an encrypted archive, runs the extraction with a progress bar on a
// terminal, and reports the result. In unattended mode it asks for no
// folder. Answers come from standard input, so a pipe can give them all.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "archive/walker.h"
#include "output/output_paths.h"
#include "output/path_text.h"
#include "startup/error_trap.h"
#include "startup/message_table.h"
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

// The initial folder, as the dialog would put it into its folder box.
static void PrepareTargetFolder() {
    if (!sfx.targetFolder[0]) {
        DefaultTargetFolder(sfx.targetFolder);
    } else if (lstrcmpiA(sfx.targetFolder, ".") == 0) {
        GetCurrentFolder(sfx.targetFolder, PATH_BUFFER_SIZE);
    }
}

// Asks for the Unzip-to folder; an empty answer keeps the one offered.
static void AskTargetFolder() {
    fprintf(stderr, "%s [%s] ", GetMessageText(MSG_UNZIP_TO_FOLDER), sfx.targetFolder);
    fflush(stderr);
    char line[1024];
    if (!ReadAnswer(line, sizeof line, false)) {
        fputc('\n', stderr);
        return;
    }
    if (!isatty(0)) fprintf(stderr, "%s\n", line);
    if (line[0]) lstrcpynA(sfx.targetFolder, line, PATH_BUFFER_SIZE);
}

// Asks for the password of an encrypted archive; false when none was given.
static bool AskPassword() {
    if (!sfx.archiveEncrypted) return true;
    fputs("Password: ", stderr);
    fflush(stderr);
    char line[1024];
    if (!ReadAnswer(line, sizeof line, true)) {
        fputc('\n', stderr);
        return false;
    }
    if (!isatty(0)) fputc('\n', stderr);
    if (sfx.password) GlobalFree(sfx.password);
    sfx.password = (char*)GlobalAlloc(GPTR, strlen(line) + 1);
    if (sfx.password) lstrcpyA(sfx.password, line);
    return sfx.password != nullptr;
}

void RunFrontEnd() {
    const char* name = FileNamePart(sfx.selfPath);
    if (lstrlenA(name) > 24) name = GetMessageText(MSG_THIS_FILE);
    wsprintfA(sfx.messageBuffer, GetMessageText(MSG_INSTRUCTION), name);
    fprintf(stderr, "%s\n", sfx.messageBuffer);

    PrepareTargetFolder();
    if (sfx.autoMode) {
        fprintf(stderr, "%s %s\n", GetMessageText(MSG_UNZIP_TO_FOLDER), sfx.targetFolder);
    } else {
        AskTargetFolder();
    }
    if (!sfx.targetFolder[0]) {
        ShowMessage(GetMessageText(MSG_NO_FOLDER), MB_OK | MB_ICONERROR);
        return;
    }
    if (!AskPassword()) return;

    sfx.bytesDone = sfx.bytesAtLastUpdate = 0;
    sfx.filesUnzipped = 0;
    BeginConsoleProgress();
    int result = RunExtraction();
    EndConsoleProgress();
    if (result != 0) {
        fprintf(stderr, "%s\n", GetMessageText(MSG_UNZIP_ABORTED));
        return;
    }
    wsprintfA(sfx.messageBuffer, GetMessageText(MSG_UNZIPPED_COUNT), sfx.filesUnzipped);
    fprintf(stderr, "%s\n", sfx.messageBuffer);
    sfx.exitStatus = 0;
}
