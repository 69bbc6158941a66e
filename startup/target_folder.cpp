// The Unzip-to folder as the command line and the configuration give it:
// the caller's folder for a relative /auto folder, and the environment
// variables of the configured folder, filled in on the machine that runs
// the self-extractor (the builder's text stays as written).
#include "startup/target_folder.h"

#include "core/message_table.h"
#include "core/name_messages.h"
#include "core/path_text.h"
#include "platform/system_text.h"

void TakeCallersFolder() {
    static char full[PATH_BUFFER_SIZE];
    const char* given = sfx.config.autoFolder;
    // A folder too long to make absolute stays as given.
    if (given && *given && FullPathUtf8(given, full, sizeof full)) sfx.config.autoFolder = full;
}

void ExpandFolderVariables() {
    char* folder = sfx.config.targetFolder;
    char out[PATH_BUFFER_SIZE];
    char* to = out;
    for (char* p = folder; *p; p++) {
        // `end`: the "%" that closes a name opened at `p`; a "%" that opens
        // none is itself, and "%%" (an empty name) is one "%".
        char* end = *p == '%' ? FindChar(p + 1, '%') : p;
        if (*end && end > p + 1) {
            *end = 0;
            DWORD length = GetEnvironmentUtf8(p + 1, to, (DWORD)(out + sizeof out - to));
            if (!length) FatalNameError(MSG_UNSET_VARIABLE, p + 1);
            *end = '%';
            to += length;
        } else {
            if (to == out + sizeof out - 1) FatalNameError(MSG_CANT_CREATE_FOLDER, folder);
            *to++ = *p;
        }
        if (*end) p = end;
    }
    *to = 0;
    lstrcpyA(folder, out);
}
