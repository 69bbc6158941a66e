// The front end of the native self-extractor: the dialog's conversation on
// the console. It tells the user what will be unzipped and where.
#include <stdio.h>

#include "startup/message_table.h"
#include "ui/front_end.h"

void RegisterFrontEnd() {}

// The text after the last separator of `path`.
static const char* LastComponent(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; p = CharNextA(p)) {
        if (*p == '\\' || *p == '/') name = p + 1;
    }
    return name;
}

void RunFrontEnd() {
    const char* name = LastComponent(sfx.selfPath);
    if (lstrlenA(name) > 24) name = GetMessageText(MSG_THIS_FILE);
    wsprintfA(sfx.messageBuffer, GetMessageText(MSG_INSTRUCTION), name);
    fprintf(stderr, "%s\n%s %s\n", sfx.messageBuffer, GetMessageText(MSG_UNZIP_TO_FOLDER),
            sfx.targetFolder);
}
