// "Run Arcova": hands the self-extractor's archive to the full archiver,
// through the command it registered for opening its documents. The command
// is read, completed and started in UTF-8 through the system's wide calls,
// so that a path in any script reaches the archiver as it is.
#include "ui/full_archiver.h"

#include "platform/system_text.h"
#include "core/error_trap.h"
#include "core/message_table.h"
#include "core/sfx_context.h"
#include "platform/unicode_text.h"

static const char kOpenCommandKey[] = "arcova\\shell\\open\\command";
static const char kQuotedPathFormat[] = "\"%s\"";
static const char kZipExtension[] = "zip";

enum : unsigned {
    // A registered command of up to 260 characters, in UTF-8.
    REGISTERED_COMMAND_SIZE = 3 * 260 + 1,
    // The program part of the registered command, a blank, and our path in
    // double quotes.
    COMMAND_LINE_SIZE = REGISTERED_COMMAND_SIZE + 1 + PATH_BUFFER_SIZE + 2,
};

static bool ShiftIsDown() { return GetKeyState(VK_SHIFT) < 0; }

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
    int length = wsprintfA(document, kQuotedPathFormat, sfx.config.selfPath);
    if (sfx.config.spanned && !sfx.config.volumesAreExe && length >= 5) {
        char* extension = document + length - 1 - 3;
        for (int i = 0; i < 3; i++) extension[i] = kZipExtension[i];
    }
}

bool LaunchFullArchiver() {
    char commandLine[COMMAND_LINE_SIZE];
    if (ShiftIsDown() || !GetClassesRootValueUtf8(kOpenCommandKey, commandLine, REGISTERED_COMMAND_SIZE)) {
        ShowMessage(GetMessageText(MSG_ARCHIVER_MISSING), MB_OK);
        return false;
    }
    BuildCommandLine(commandLine);
    return StartCommandLineUtf8(commandLine);
}
