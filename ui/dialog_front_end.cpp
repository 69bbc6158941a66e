// The front end of the Windows stub: the main dialog, run modally from the
// template that travels in the packed message table; hidden in a quiet run,
// whose questions ShowMessage answers without a box.
#include "core/help_columns.h"
#include "core/name_messages.h"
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

// Where /list writes: the caller's output, or a box when there is none,
// which shows the first names (a box taller than the screen is cut).
static bool listToCaller;
static char* listForBox;
static int listed;
enum : int { LIST_BOX_LINES = 30 };

// A line per entry on the caller's output: size, date and time, name; the
// box takes the name alone, and so does the log.
void ListEntry() {
    LogLine(sfx.names.entryName);
    const char* name = ShownName(sfx.names.entryName);
    if (listToCaller) {
        const LocalHeader& header = sfx.entry.localHeader;
        unsigned date = header.modDate, time = header.modTime;
        char* line = sfx.report.messageBuffer;
        wsprintfA(line, "%10lu  %04u-%02u-%02u %02u:%02u  %s\r\n", (unsigned long)header.uncompressedSize,
                  (date >> 9) + 1980, (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, name);
        WriteCallersOutput(line);
    } else if (listForBox && ++listed <= LIST_BOX_LINES + 1) {
        lstrcatA(listForBox, listed > LIST_BOX_LINES ? "..." : name);
        lstrcatA(listForBox, "\n");
    }
}

void ShowSwitches(bool versionOnly) {
    char* text = sfx.report.messageBuffer;
    lstrcpynA(text, GetMessageText(MSG_USAGE), MESSAGE_BUFFER_SIZE);
    if (versionOnly) *FindChar(text, '\n') = 0;
    if (!FindCallersOutput()) {
        ShowMessage(text, MB_OK);
        return;
    }
    static char columns[2 * MESSAGE_BUFFER_SIZE + HELP_COLUMN];
    HelpAsColumns(text, columns);
    lstrcatA(columns, kLineEnd);
    WriteCallersOutput(columns);
}

void RunFrontEnd() {
    // /list runs unseen and writes to the caller's output, or collects the
    // names for a box when there is none.
    if (HasSwitch(SWITCH_LIST)) {
        sfx.config.switches |= 1u << SWITCH_QUIET;
        listToCaller = FindCallersOutput();
        if (!listToCaller) listForBox = (char*)GlobalAlloc(GPTR, (LIST_BOX_LINES + 1) * PATH_BUFFER_SIZE);
    }
    // The dialog manager wants the template in global memory; a copy that
    // cannot be made means no dialog at all.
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
    if (listForBox) {
        MessageBoxUtf8(nullptr, listForBox, kCaption, MB_OK);
        GlobalFree(listForBox);
    }
}
