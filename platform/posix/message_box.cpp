// Message boxes of the native build, on the console.
//
// A box is written to standard error as its caption and text. A box with a
// choice is a question: its answer is one line read from standard input, the
// initial of a button in any case; an empty line or the end of input takes
// the default button. So every prompt can be answered through a pipe.
// Paths in the text are shown as POSIX paths.
//
// Once input has ended, nobody is there to change anything: the same
// question asked again at once (a disk prompt whose disk never comes) takes
// its last button, the way out (Cancel, Abort's counterpart or No), instead
// of the default, so the program cannot loop forever.
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/console_text.h"
#include "platform/posix/posix_layer.h"
#include "platform/shell_paths.h"
#include "platform/win32_api.h"

struct ButtonSet {
    const char* names[3];
    int results[3];
};

static const ButtonSet kButtonSets[] = {
    {{"OK"}, {IDOK}},                                            // MB_OK
    {{"OK", "Cancel"}, {IDOK, IDCANCEL}},                        // MB_OKCANCEL
    {{"Abort", "Retry", "Ignore"}, {IDABORT, IDRETRY, IDIGNORE}},  // MB_ABORTRETRYIGNORE
    {{"Yes", "No", "Cancel"}, {IDYES, IDNO, IDCANCEL}},          // MB_YESNOCANCEL
    {{"Yes", "No"}, {IDYES, IDNO}},                              // MB_YESNO
    {{"Retry", "Cancel"}, {IDRETRY, IDCANCEL}},                  // MB_RETRYCANCEL
};

static int ButtonCount(const ButtonSet& set) {
    int n = 0;
    while (n < 3 && set.names[n]) n++;
    return n;
}

static bool quietBoxes;
static bool inputEnded;
static char lastUnanswered[1024];

void SetQuietMessageBoxesForTesting(bool quiet) { quietBoxes = quiet; }

// The answer to a question nobody can answer: the default button, or the
// way out when the same question went unanswered just before.
static int Unanswered(const ButtonSet& set, int count, int defaultButton, const char* text) {
    bool repeated = strncmp(lastUnanswered, text, sizeof lastUnanswered - 1) == 0;
    snprintf(lastUnanswered, sizeof lastUnanswered, "%s", text);
    if (!repeated) return set.results[defaultButton];
    // Abort/Retry/Ignore: Abort is the way out; otherwise the last button.
    return set.results[set.results[0] == IDABORT ? 0 : count - 1];
}

extern "C" int MessageBoxA(HWND, const char* text, const char* caption, UINT type) {
    UINT kind = type & 0xF;
    const ButtonSet& set = kButtonSets[kind < 6 ? kind : 0];
    int count = ButtonCount(set);
    int defaultButton = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
    if (defaultButton >= count) defaultButton = 0;
    if (!text) text = "";
    if (quietBoxes) return count == 1 ? set.results[0] : Unanswered(set, count, defaultButton, text);

    static char shown[8192], posixText[8192];
    EndConsoleLine();
    ToConsoleText(caption ? caption : "", shown, sizeof shown);
    fprintf(stderr, "%s: ", shown);
    ShowPathsInText(text, posixText, sizeof posixText);
    ToConsoleText(posixText, shown, sizeof shown);
    fprintf(stderr, "%s\n", shown);
    if (count == 1) {
        fflush(stderr);
        return set.results[0];
    }

    for (;;) {
        fputc('[', stderr);
        for (int i = 0; i < count; i++)
            fprintf(stderr, "%s%s%s", i ? "/" : "", i == defaultButton ? "*" : "", set.names[i]);
        fputs("] ", stderr);
        fflush(stderr);
        char line[256];
        if (inputEnded || !fgets(line, sizeof line, stdin)) {
            inputEnded = true;
            fputc('\n', stderr);
            return Unanswered(set, count, defaultButton, text);
        }
        lastUnanswered[0] = 0;
        // An answer from a pipe is not echoed by a terminal: show it.
        if (!isatty(0)) fprintf(stderr, "%s%s", line, strchr(line, '\n') ? "" : "\n");
        char initial = 0;
        for (char* p = line; *p; p++) {
            if (!isspace((unsigned char)*p)) {
                initial = (char)toupper((unsigned char)*p);
                break;
            }
        }
        if (!initial) return set.results[defaultButton];
        for (int i = 0; i < count; i++) {
            if (set.names[i][0] == initial) return set.results[i];
        }
    }
}
