// The command-line options AUTO (unattended, optionally followed by the
// folder to unzip into) and NOAUTO. Only the first "-" or "/" of the
// argument string introduces an option; the option words come from the
// message table and are compared after upper-casing, so any case works.
#include "startup/command_line.h"

#include "output/path_text.h"
#include "startup/message_table.h"
#include "startup/sfx_context.h"
#include "startup/unicode_text.h"

// Whether `text` begins with `word` (a prefix comparison of bytes).
static bool StartsWith(const char* text, const char* word) {
    while (*word) {
        if (*text++ != *word++) return false;
    }
    return true;
}

void ApplyCommandLine(char* arguments) {
    char* p = arguments;
    while (*p && *p != '-' && *p != '/') p = NextChar(p);
    if (!*p) return;
    p++;
    const char* autoWord = GetMessageText(MSG_AUTO);
    if (lstrlenA(p) < lstrlenA(autoWord)) return;

    char* wordEnd = FindChar(p, ' ');
    // The option word only, and ASCII letters only: the folder that may
    // follow stays as typed.
    for (char* c = p; c < wordEnd; c++) {
        if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 32);
    }
    if (StartsWith(p, GetMessageText(MSG_NOAUTO))) {
        sfx.autoMode = false;
        return;
    }
    if (!StartsWith(p, autoWord)) return;
    sfx.autoMode = true;

    p += lstrlenA(autoWord);
    while (*p == ' ') p++;
    if (!*p) return;
    char* folder = p;
    if (*p == '"') {
        folder = ++p;
        while (*p && *p != '"') p = NextChar(p);
        *p = 0;
    }
    // A longer folder than the buffer holds is cut to its 260 characters.
    lstrcpynA(sfx.targetFolder, folder, PATH_BUFFER_SIZE);
}
