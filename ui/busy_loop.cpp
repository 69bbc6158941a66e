// The busy loop: keeps the main dialog alive during an extraction run.
//
// The run executes inside the dialog's Unzip command, so the dialog's own
// message loop is idle until it ends. The output side calls CheckUserAbort
// after every block it writes; it drains the queue, lets paint and timer
// messages through, keeps the hour-glass up, and turns every click or key
// press aimed at the dialog into the question whether to abort. Input aimed
// at the dialog is never dispatched, so no button can be pressed mid-run;
// a command that still reaches the dialog (Close through Alt+F4) asks the
// same question and passes a Yes back through RequestAbort.
//
// Blocks come far faster than anyone clicks, and each look at the queue is
// a trip to the system (under Wine, to its server), so the queue is looked
// at only once LOOK_INTERVAL has passed since the last look: quick enough
// for the answer to a click or a key to seem immediate, and for paint and
// timer messages to keep the dialog alive. The Meter does not wait for
// that: it paints itself when it moves (SetMeterPosition). The first call
// of a run, and the first after a No to the abort question, look at once,
// so input that was queued meanwhile is never left waiting; an abort passed
// through RequestAbort is seen at the next call, whenever that comes.
#include "ui/busy_loop.h"

#include "core/error_trap.h"
#include "core/message_table.h"
#include "ui/meter.h"
#include "core/progress.h"

// The dialog itself (client area, title bar or frame) or one of its controls.
static bool IsAimedAtDialog(HWND window) {
    return window == sfx.ui.mainWindow || GetParent(window) == sfx.ui.mainWindow;
}

static const DWORD LOOK_INTERVAL = 50;  // milliseconds

static bool abortRequested;
static bool lookNext;   // the next call looks, however soon it comes
static DWORD lastLook;  // GetTickCount of the last look

bool AskAbortQuestion() {
    return ShowMessage(GetMessageText(MSG_ABORT_QUESTION), MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDYES;
}

// Cleared before each run, which also makes the run's first call look.
void RequestAbort(bool requested) {
    abortRequested = requested;
    if (!requested) lookNext = true;
}

// Whether it is time to look at the queue. The difference of two tick
// counts is right across the count's wrap after 49.7 days.
static bool TimeToLook() {
    DWORD now = GetTickCount();
    if (!lookNext && now - lastLook < LOOK_INTERVAL) return false;
    lookNext = false;
    lastLook = now;
    return true;
}

static bool AskAtClick() {
    if (AskAbortQuestion()) return true;
    lookNext = true;
    return false;
}

bool CheckUserAbort() {
    if (!abortRequested && !TimeToLook()) return false;
    MSG message;
    for (;;) {
        if (abortRequested) {
            abortRequested = false;
            return true;
        }
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return false;
        switch (message.message) {
        case WM_MOUSEMOVE:
        case WM_NCMOUSEMOVE:
            SetCursor(sfx.ui.waitCursor);
            break;
        case WM_CHAR:
            // Only a character whose key is going up counts; others are lost.
            if (!((DWORD)message.lParam & 0x80000000u)) break;
            [[fallthrough]];
        case WM_KEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:
            // What is still queued stays there for the next call.
            if (IsAimedAtDialog(message.hwnd)) return AskAtClick();
            break;
        default:
            TranslateMessage(&message);
            DispatchMessageA(&message);
            break;
        }
    }
}

void SetMeterPosition(unsigned position) {
    HWND meter = GetDlgItem(sfx.ui.mainWindow, METER_CONTROL_ID);
    SendMessageA(meter, METER_SETPOS, position, 0);
    InvalidateRect(meter, nullptr, FALSE);
    UpdateWindow(sfx.ui.mainWindow);
}
