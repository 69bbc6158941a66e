// The error trap: the one way fatal conditions leave the work in progress.
//
// A fatal error shows its message box and resumes at the trap armed most
// recently, with a non-zero code; nothing between the failure and the trap
// runs any further step. Two places arm a trap: start-up and the extraction
// run. The trap is a saved context and a non-local jump (the compiler's
// built-in pair, which needs no C runtime).
#pragma once

#include "core/switches.h"
#include "core/sfx_context.h"

enum TrapCode : int {
    TRAP_ARMED = 0,      // the first return of ARM_ERROR_TRAP
    TRAP_CANCELLED = 1,  // the user's choice: Cancel at a question, the abort question
    TRAP_FAILED = 2,     // every error
};

// The exit status that a run ending with this trap code gives. Nobody
// cancels a quiet run: a question that stopped it failed it.
inline int ExitStatusOf(int trapCode) {
    if (trapCode == TRAP_ARMED) return EXIT_COMPLETE;
    return trapCode == TRAP_CANCELLED && !HasSwitch(SWITCH_QUIET) ? EXIT_CANCELLED : EXIT_FAILED;
}

// Arms sfx.report.errorTrap; evaluates to 0 on arming and to the trap code when a
// fatal error resumes here. The function that uses it must not return while
// the trap is armed for callers further up (save and restore the previous
// trap around a nested arming, as the extraction run does).
#define ARM_ERROR_TRAP() (__builtin_setjmp(sfx.report.errorTrap.jumpBuffer) ? sfx.report.errorTrap.code : 0)

// Which read of the archive came up short, shown after "Error reading ..."
// as " <N>". The numbers are what users and support know: never renumber.
enum IoErrorCode : int {
    IO_ENTRY_NAME = 1,             // an entry's name or extra field
    IO_ENTRY_DATA = 2,             // an entry's data, or passing over it
    IO_LOCAL_HEADER_NEXT_DISK = 3, // a local header, again on the next disk of a set
    IO_LOCAL_HEADER = 4,           // a local header
    IO_CENTRAL_HEADER = 6,         // a central directory header
    IO_END_RECORD = 7,             // the end of central directory record
    IO_SIGNATURE_NEXT_DISK = 8,    // a record's signature, again on the next disk of a set
    IO_SIGNATURE = 9,              // a record's signature
    IO_ENCRYPTION_HEADER = 14,     // the encryption header before an entry's data
};

[[noreturn]] void ResumeAtTrap(int code);
[[noreturn]] void FatalError(const char* text);
[[noreturn]] void FatalHeaderCorrupt();
[[noreturn]] void FatalIoError(IoErrorCode code);
// Ends the run as the user chose, with no message.
[[noreturn]] void SilentAbort();
bool AskOkCancel(const char* text, bool withIcon);

// Shows a message box with the system's caption, owned by the main dialog
// once it exists.
int ShowMessage(const char* text, UINT type);

extern const char kCaption[];
extern const char kHeaderCorruptText[];
// What a run that finds no memory for a block it needs says.
extern const char kNoMemoryText[];
