// The password dialog, asked before a run over an encrypted archive.
//
// Its template travels deflated in the stub's data and is unpacked afresh
// for every prompt; only the accepted password outlives the dialog, in
// sfx.ui.password, until a later prompt replaces it. Whether it is the right
// password is found out by the walker, entry by entry.
#include "ui/password_dialog.h"

#include "decode/wipe.h"
#include "platform/system_text.h"
#include "ui/password_store.h"
#include "core/switches.h"

#include "decode/inflate_memory.h"
#include "core/error_trap.h"
#include "core/message_table.h"
#include "ui/centre_window.h"

enum : int {
    PASSWORD_FIELD_ID = 402,
    PASSWORD_TEXT_SIZE = 255,  // at most 254 characters and the terminator
};


// OK: keeps a non-empty password and ends the dialog. An empty box, or no
// memory for the new block, leaves the dialog open.
static void AcceptPassword(HWND dialog) {
    // The code page's spelling, then the UTF-8 one (three bytes a unit).
    char typed[4 * PASSWORD_TEXT_SIZE];
    char* utf8 = typed + PASSWORD_TEXT_SIZE;
    int length = (int)GetDlgItemTextA(dialog, PASSWORD_FIELD_ID, typed, PASSWORD_TEXT_SIZE);
    if (length > 0 && GetItemTextUtf8(dialog, PASSWORD_FIELD_ID, utf8, 3 * PASSWORD_TEXT_SIZE) &&
        KeepPassword(typed, utf8))
        EndDialog(dialog, 1);
    WipeSecret(typed, sizeof typed);
}

static INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        CentreOnScreen(dialog);
        return TRUE;  // the focus goes to the password box
    }
    if (message == WM_COMMAND) {
        if (wParam == IDOK) AcceptPassword(dialog);
        if (wParam == IDCANCEL) EndDialog(dialog, 0);  // the old password stays
    }
    return FALSE;
}

// Runs the dialog from a movable global copy of the unpacked template; 0
// when the copy cannot be made.
static INT_PTR RunPasswordDialog(HWND owner, const BYTE* unpacked) {
    HGLOBAL handle = GlobalAlloc(GHND, PASSWORD_DIALOG_BLOCK_SIZE);
    BYTE* copy = handle ? (BYTE*)GlobalLock(handle) : nullptr;
    if (!copy) {
        if (handle) GlobalFree(handle);
        return 0;
    }
    memcpy(copy, unpacked, PASSWORD_DIALOG_BLOCK_SIZE);
    INT_PTR result = DialogBoxIndirectParamA(sfx.config.instance, (LPCDLGTEMPLATEA)copy, owner,
                                             PasswordDialogProc, 0);
    GlobalUnlock(handle);
    GlobalFree(handle);
    return result;
}

bool AskPassword(HWND owner) {
    // A quiet run asks nothing: its first encrypted file stops it with
    // "No password specified".
    if (!sfx.config.archiveEncrypted || HasSwitch(SWITCH_QUIET)) return true;

    BYTE* unpacked = (BYTE*)LocalAlloc(LPTR, PASSWORD_DIALOG_BLOCK_SIZE);
    if (!unpacked) FatalError(kNoMemoryText);
    if (InflateToMemory(kPackedPasswordDialog, kPackedPasswordDialogLength, unpacked, PASSWORD_DIALOG_BLOCK_SIZE,
                        sfx.decoder.window, DECODE_AREA_SIZE, sfx.decoder.decodeTables) != INFLATE_OK) {
        LocalFree(unpacked);
        FatalHeaderCorrupt();
    }

    INT_PTR result = RunPasswordDialog(owner, unpacked);
    LocalFree(unpacked);
    // A dialog the system could not make (-1) lets the run go on; the walker
    // then reports the missing password for the first encrypted entry.
    return result != 0;
}
