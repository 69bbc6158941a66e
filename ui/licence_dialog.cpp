// The licence dialog: the licence text in a read-only box that scrolls,
// with "I accept" and "Decline", shown before the main dialog.
//
// Its template lies in the unpacked message table behind the main dialog's,
// four-byte aligned, and is used where it lies. The text may be far longer
// than the system_text buffers: it is converted in a block of its own.
#include "core/error_trap.h"
#include "core/message_table.h"
#include "platform/system_text.h"
#include "platform/unicode_text.h"
#include "ui/centre_window.h"
#include "ui/front_end.h"

enum : int { ID_LICENCE_TEXT = 602 };

// Windows NT takes the text in UTF-16, Windows 95 and 98 in the code page:
// both calls take the text as a pointer.
typedef BOOL(WINAPI* SetTextCall)(HWND, const void*);
typedef INT_PTR(WINAPI* DialogCall)(HINSTANCE, const void*, HWND, DLGPROC, LPARAM);

static INT_PTR CALLBACK LicenceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM text) {
    if (message == WM_INITDIALOG) {
        CentreOnScreen(dialog);
        HWND box = GetDlgItem(dialog, ID_LICENCE_TEXT);
        SetTextCall setText = SystemTakesWideText() ? (SetTextCall)SetWindowTextW : (SetTextCall)SetWindowTextA;
        setText(box, (const void*)text);
        // The focus in the box, for the keys that scroll, without the
        // dialog manager selecting all its text.
        SetFocus(box);
        return FALSE;
    }
    if (message == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL)) EndDialog(dialog, wParam);
    return FALSE;
}

// The text as the box wants it (the builder stores its line ends as CR LF):
// in UTF-16, or on Windows 95 and 98 in the code page. `block` holds
// `length` UTF-16 units and 2 * `length` bytes behind them, `length` being
// the UTF-8 text's bytes with its NUL.
static const void* TextForBox(const char* text, WCHAR* block, unsigned length) {
    Utf8ToWide(text, block, length);
    if (SystemTakesWideText()) return block;
    char* ansi = (char*)(block + length);
    WideCharToMultiByte(CP_ACP, 0, block, -1, ansi, 2 * (int)length, nullptr, nullptr);
    return ansi;
}

bool AskLicence(const char* text) {
    unsigned length = (unsigned)lstrlenA(text) + 1;
    WCHAR* block = (WCHAR*)GlobalAlloc(GPTR, 4 * length);
    if (!block) FatalError(kNoMemoryText);
    LPARAM shown = (LPARAM)TextForBox(text, block, length);
    // The wide call keeps the dialog's texts in Unicode (CJK included).
    DialogCall run = SystemTakesWideText() ? (DialogCall)DialogBoxIndirectParamW : (DialogCall)DialogBoxIndirectParamA;
    INT_PTR answer = run(sfx.config.instance, sfx.report.messageTable + LICENCE_DIALOG_OFFSET, nullptr,
                         LicenceDialogProc, shown);
    GlobalFree(block);
    return answer == IDOK;
}
