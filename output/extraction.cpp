// The extraction run (see extraction.h): what becomes of each entry the
// walk finds.
#include "output/extraction.h"

#include "archive/keys_ahead.h"
#include "archive/walker.h"
#include "core/error_trap.h"
#include "core/message_table.h"
#include "core/progress.h"
#include "core/switches.h"
#include "output/close_worker.h"
#include "output/extract_entry.h"
#include "output/output_file.h"
#include "output/output_paths.h"
#include "platform/unicode_text.h"

static bool EndsWithSeparator(const char* name) {
    const char* last = nullptr;
    for (const char* p = name; *p; p = NextChar(p)) last = p;
    return last && (*last == '/' || *last == '\\');
}

// Lists the entry, creates its folder, or checks or writes its file. An
// unsafe name ends the run before anything is done with it.
static void TakeEntry() {
    RefuseUnsafeName();
    lstrcpyA(sfx.names.outputName, sfx.names.entryName);
    // A check (/test) reads and decodes every file but creates nothing.
    bool testing = HasSwitch(SWITCH_TEST);
    const LocalHeader& header = sfx.entry.localHeader;
    if (HasSwitch(SWITCH_LIST)) {
        ListEntry();
        PassOverEntryData();
    } else if (EndsWithSeparator(sfx.names.entryName)) {
        if (!testing) CreateFolders();
        if (header.uncompressedSize == 0 && header.compressedSize != 0) PassOverEntryData();
    } else {
        if (!testing) {
            ComposeOutputPath();
            CreateFolders();
        }
        // The password is checked before anything is created under the
        // entry's name, and before the overwrite question.
        if (sfx.entry.entryEncrypted && !CheckEntryPassword())
            FatalError(GetMessageText(sfx.ui.password ? MSG_BAD_PASSWORD : MSG_NO_PASSWORD));
        if (testing || OpenOutputFile()) ExtractEntry();
        else PassOverEntryData();
    }
}

int RunExtraction() {
    sfx.output.extractionRunning = true;
    ErrorTrap outer = sfx.report.errorTrap;
    int code = ARM_ERROR_TRAP();
    SetCursor(sfx.ui.waitCursor);
    sfx.report.settleRun = SettleCloses;
    if (code == TRAP_ARMED) {
        ReserveNameRoom(0);
        ForgetKnownFolders();
        WalkArchive(TakeEntry);
    } else {
        AbandonOutputFile();
    }
    EndKeysAhead();
    // The run ends when every file is closed, an abort too; a close that
    // failed fails it, at the trap again (with nothing left to close).
    if (!SettleCloses()) FatalError(sfx.report.messageBuffer);
    sfx.report.errorTrap = outer;
    SetCursor(sfx.ui.arrowCursor);
    sfx.output.extractionRunning = false;
    return code;
}
