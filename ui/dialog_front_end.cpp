// The front end of the Windows stub: the main dialog, run modally from the
// template that travels in the packed message table.
#include "platform/system_text.h"
#include "startup/message_table.h"
#include "ui/front_end.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"

void RegisterFrontEnd() { RegisterMeterClass(sfx.instance); }

// The dialog manager wants the template in global memory; a copy that
// cannot be made means no dialog at all.
void RunFrontEnd() {
    HGLOBAL block = GlobalAlloc(GHND, MAIN_DIALOG_COPY_SIZE);
    if (!block) return;
    auto* copy = (DLGTEMPLATE*)GlobalLock(block);
    if (copy) {
        memcpy(copy, GetMessageText(MSG_MAIN_DIALOG), MAIN_DIALOG_COPY_SIZE);
        // A dialog made by the wide call keeps its texts in Unicode; one
        // made by the ANSI call would pass them through the code page.
        if (SystemTakesWideText()) {
            DialogBoxIndirectParamW(sfx.instance, copy, nullptr, MainDialogProc, 0);
        } else {
            DialogBoxIndirectParamA(sfx.instance, copy, nullptr, MainDialogProc, 0);
        }
        GlobalUnlock(block);
    }
    GlobalFree(block);
}
