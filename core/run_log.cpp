// The run log. Each line goes to the file at once, so a run that is killed
// still leaves what it did. A log that cannot be written to (a full disk)
// is closed at the first failed write, and the run goes on: the files are
// what it is for. The end of the run (startup.cpp) says what happened to
// the log and fails.
#include "core/run_log.h"

#include "platform/system_text.h"
#include "core/switches.h"
#include "core/message_table.h"
#include "core/shown_text.h"
#include "platform/unicode_text.h"

bool OpenRunLog() {
    if (!sfx.config.logPath) return true;
    HFILE file = AppendFileUtf8(sfx.config.logPath);
    if (file == HFILE_ERROR) return false;
    sfx.report.logFile = file;
    return true;
}

// Writes to the log, unless an earlier write failed; a write that fails
// closes it.
static void Write(const char* data, unsigned count) {
    if (!sfx.report.logFile || _lwrite(sfx.report.logFile, data, count) == count) return;
    _lclose(sfx.report.logFile);
    sfx.report.logFile = 0;
    sfx.report.logFailed = true;
}

enum : unsigned {
    LOG_CHUNK = 96,                       // bytes of text spelled out at a time
    LOG_PIECE = (LOG_CHUNK + 4) * 4 + 8,  // what a chunk can become (shown_text.h)
};

// Writes `text` on one line: line ends and tabs become blanks, and the
// characters of names that could hide or disguise them are spelled out.
static void WriteFlat(const char* text) {
    text = PathsAsShown(text);
    char chunk[LOG_CHUNK + 4], piece[LOG_PIECE];
    while (*text) {
        unsigned n = 0;
        // Whole characters only: one is at most four bytes.
        while (*text && n < LOG_CHUNK) {
            const char* next = NextChar(text);
            for (; text < next; text++) chunk[n++] = *text == '\n' || *text == '\t' ? ' ' : *text;
        }
        Write(piece, SpellOutText(chunk, chunk + n, piece, sizeof piece));
    }
}

void LogLine(const char* text, const char* more) {
    if (!sfx.report.logFile) return;
    WriteFlat(text);
    if (more) WriteFlat(more);
    Write(kLineEnd, (unsigned)lstrlenA(kLineEnd));
}

const char* RunSummary() {
    wsprintfA(sfx.report.messageBuffer, GetMessageText(HasSwitch(SWITCH_TEST) ? MSG_TESTED_COUNT : MSG_UNZIPPED_COUNT),
              sfx.output.filesUnzipped);
    return sfx.report.messageBuffer;
}
