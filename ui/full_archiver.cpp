// "Run Arcova": hands the self-extractor's archive to the full archiver,
// through the command it registered for opening its documents.
#include "ui/full_archiver.h"

#include "startup/error_trap.h"
#include "startup/message_table.h"
#include "startup/sfx_context.h"
#include "startup/unicode_text.h"

static const char kOpenCommandKey[] = "arcova\\shell\\open\\command";
static const char kQuotedPathFormat[] = "\"%s\"";
static const char kZipExtension[] = "zip";

enum : unsigned {
    REGISTERED_COMMAND_SIZE = 261,
    // The program part of the registered command, a blank, and our path in
    // double quotes.
    COMMAND_LINE_SIZE = REGISTERED_COMMAND_SIZE + 1 + PATH_BUFFER_SIZE + 2,
};

// WinExec returns a value above 31 when the program was started, and an
// error code (0 for lack of resources, 2 for a missing file, ...) otherwise.
enum : UINT { WINEXEC_LAST_ERROR = 31 };

static bool ShiftIsDown() { return GetKeyState(VK_SHIFT) < 0; }

static bool ReadOpenCommand(char* command) {
    LONG size = REGISTERED_COMMAND_SIZE;
    if (RegQueryValueA(HKEY_CLASSES_ROOT, kOpenCommandKey, command, &size) != ERROR_SUCCESS) return false;
    command[REGISTERED_COMMAND_SIZE - 1] = 0;
    return true;
}

// Where the document part of the registered command begins: right behind
// the first blank after the program. A program path in double quotes may
// hold blanks of its own, so the search starts behind its closing quote.
// A command with no blank gets one.
static char* DocumentPart(char* command) {
    char* p = command;
    if (*p == '"') {
        p++;
        while (*p && *p != '"') p = NextChar(p);
        if (*p) p++;
    }
    while (*p && *p != ' ') p = NextChar(p);
    if (!*p) *p = ' ';
    return p + 1;
}

// The registered program with our own path as its document. A spanned set
// of .ZIP volumes is opened through its .zip file of the same name.
static void BuildCommandLine(char* commandLine) {
    char* document = DocumentPart(commandLine);
    int length = wsprintfA(document, kQuotedPathFormat, sfx.selfPath);
    if (sfx.spanned && !sfx.volumesAreExe && length >= 5) {
        char* extension = document + length - 1 - 3;
        for (int i = 0; i < 3; i++) extension[i] = kZipExtension[i];
    }
}

bool LaunchFullArchiver() {
    char commandLine[COMMAND_LINE_SIZE];
    if (ShiftIsDown() || !ReadOpenCommand(commandLine)) {
        ShowMessage(GetMessageText(MSG_ARCHIVER_MISSING), MB_OK);
        return false;
    }
    BuildCommandLine(commandLine);
    return WinExec(commandLine, SW_SHOWNORMAL) > WINEXEC_LAST_ERROR;
}
