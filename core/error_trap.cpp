// Fatal errors: a message box, then a jump to the trap armed most recently.
#include "core/error_trap.h"
#include "platform/system_text.h"

#include "core/switches.h"
#include "core/message_table.h"
#include "core/run_log.h"

const char kCaption[] = "Arcova Self-Extractor";
const char kHeaderCorruptText[] =
    "Arcova Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char kNoMemoryText[] = "no memory for resources";

// The answer a quiet run takes to each kind of box (MB_OK to
// MB_RETRYCANCEL): the one that loses nothing, or stops the run.
static const BYTE kQuietAnswers[] = {IDOK, IDCANCEL, IDABORT, IDNO, IDNO, IDCANCEL};
// The answers' names for the log, by their numbers (IDOK is 1).
static const char kAnswerPrefix[] = "  answer: ";
static const char kAnswerNames[] = "OK\0Cancel\0Abort\0Retry\0Ignore\0Yes\0No";

int ShowMessage(const char* text, UINT type) {
    unsigned kind = type & 0xF;
    int answer = HasSwitch(SWITCH_QUIET) ? kQuietAnswers[kind] : MessageBoxUtf8(sfx.ui.mainWindow, text, kCaption, type);
    LogLine(text);
    if (kind != MB_OK) {
        const char* name = kAnswerNames;
        for (int n = answer; --n > 0;) name += lstrlenA(name) + 1;
        LogLine(kAnswerPrefix, name);
    }
    return answer;
}

void ResumeAtTrap(int code) {
    sfx.report.errorTrap.code = code;
    __builtin_longjmp(sfx.report.errorTrap.jumpBuffer, 1);
}

void FatalError(const char* text) {
    // Files still closing come first: one that failed ends the run instead.
    if (sfx.report.settleRun && !sfx.report.settleRun()) text = sfx.report.messageBuffer;
    ShowMessage(text, MB_OK | MB_ICONERROR);
    ResumeAtTrap(TRAP_FAILED);
}

void FatalHeaderCorrupt() { FatalError(kHeaderCorruptText); }

void FatalIoError(IoErrorCode code) {
    char* out = sfx.report.messageBuffer;
    int length = wsprintfA(out, GetMessageText(MSG_ERROR_READING), sfx.config.selfPath);
    wsprintfA(out + length, " <%d>", (int)code);
    FatalError(out);
}

void SilentAbort() { ResumeAtTrap(TRAP_CANCELLED); }

bool AskOkCancel(const char* text, bool withIcon) {
    return ShowMessage(text, MB_OKCANCEL | (withIcon ? MB_ICONEXCLAMATION : 0)) == IDOK;
}
