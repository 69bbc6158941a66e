// The front end of the Windows stub: the main dialog, run modally from the
// template that travels in the packed message table; hidden in a quiet run,
// whose questions ShowMessage answers without a box.
#include "core/path_text.h"
#include "platform/system_text.h"
#include "core/switches.h"
#include "core/error_trap.h"
#include "core/message_table.h"
#include "core/run_log.h"
#include "ui/front_end.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"

void RegisterFrontEnd() { RegisterMeterClass(sfx.config.instance); }

// Without a console, the names go to the log.
void ListEntry() { LogLine(sfx.names.entryName); }

void ShowSwitches(bool versionOnly) {
    char* text = sfx.report.messageBuffer;
    lstrcpynA(text, GetMessageText(MSG_USAGE), MESSAGE_BUFFER_SIZE);
    if (versionOnly) *FindChar(text, '\n') = 0;
    ShowMessage(text, MB_OK);
}

// The dialog manager wants the template in global memory; a copy that
// cannot be made means no dialog at all.
void RunFrontEnd() {
    // Without a console, /list only writes the log: it runs quietly.
    if (HasSwitch(SWITCH_LIST)) sfx.config.switches |= 1u << SWITCH_QUIET;
    HGLOBAL block = GlobalAlloc(GHND, MAIN_DIALOG_COPY_SIZE);
    if (!block) return;
    auto* copy = (DLGTEMPLATE*)GlobalLock(block);
    if (copy) {
        memcpy(copy, GetMessageText(MSG_MAIN_DIALOG), MAIN_DIALOG_COPY_SIZE);
        // A quiet run has the dialog carry it out unseen.
        if (HasSwitch(SWITCH_QUIET)) copy->style &= ~WS_VISIBLE;
        // A dialog made by the wide call keeps its texts in Unicode; one
        // made by the ANSI call would pass them through the code page.
        if (SystemTakesWideText()) {
            DialogBoxIndirectParamW(sfx.config.instance, copy, nullptr, MainDialogProc, 0);
        } else {
            DialogBoxIndirectParamA(sfx.config.instance, copy, nullptr, MainDialogProc, 0);
        }
        GlobalUnlock(block);
    }
    // Boxes shown after the dialog (the program to run) have no owner.
    sfx.ui.mainWindow = nullptr;
    GlobalFree(block);
}
