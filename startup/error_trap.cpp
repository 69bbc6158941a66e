// Fatal errors: a message box, then a jump to the trap armed most recently.
#include "startup/error_trap.h"
#include "platform/system_text.h"

#include "startup/message_table.h"

const char kCaption[] = "Arcova Self-Extractor";
const char kHeaderCorruptText[] =
    "Arcova Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char kNoMemoryText[] = "no memory for resources";

int ShowMessage(const char* text, UINT type) {
    return MessageBoxUtf8(sfx.mainWindow, text, kCaption, type);
}

void ResumeAtTrap(int code) {
    sfx.errorTrap.code = code;
    __builtin_longjmp(sfx.errorTrap.jumpBuffer, 1);
}

void FatalError(const char* text) {
    ShowMessage(text, MB_OK | MB_ICONERROR);
    ResumeAtTrap(TRAP_FAILED);
}

void FatalHeaderCorrupt() { FatalError(kHeaderCorruptText); }

void FatalIoError(int code) {
    char* out = sfx.messageBuffer;
    int length = wsprintfA(out, GetMessageText(MSG_ERROR_READING), sfx.selfPath);
    wsprintfA(out + length, " <%d>", code);
    FatalError(out);
}

void SilentAbort() { ResumeAtTrap(TRAP_CANCELLED); }

bool AskOkCancel(const char* text, bool withIcon) {
    return ShowMessage(text, MB_OKCANCEL | (withIcon ? MB_ICONEXCLAMATION : 0)) == IDOK;
}
