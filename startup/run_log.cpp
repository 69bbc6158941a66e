// The run log. Each line goes to the file at once, so a run that is killed
// still leaves what it did.
#include "startup/run_log.h"

#include "platform/system_text.h"
#include "startup/command_line.h"
#include "startup/message_table.h"

bool OpenRunLog() {
    if (!sfx.logPath) return true;
    HFILE file = AppendFileUtf8(sfx.logPath);
    if (file == HFILE_ERROR) return false;
    sfx.logFile = file;
    return true;
}

static void WriteFlat(const char* text) {
    text = TextForLog(text);
    char piece[256];
    while (*text) {
        unsigned n = 0;
        for (; *text && n < sizeof piece; text++) piece[n++] = *text == '\n' ? ' ' : *text;
        _lwrite(sfx.logFile, piece, n);
    }
}

void LogLine(const char* text, const char* more) {
    if (!sfx.logFile) return;
    WriteFlat(text);
    if (more) WriteFlat(more);
    _lwrite(sfx.logFile, kLineEnd, lstrlenA(kLineEnd));
}

const char* RunSummary() {
    wsprintfA(sfx.messageBuffer, GetMessageText(HasSwitch(SWITCH_TEST) ? MSG_TESTED_COUNT : MSG_UNZIPPED_COUNT),
              sfx.filesUnzipped);
    return sfx.messageBuffer;
}
