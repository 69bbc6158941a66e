// The main dialog: says which file will be unzipped, takes the Unzip-to
// folder and the overwrite choice, runs the extraction inside its Unzip
// command and reports the result.
//
// The run is synchronous: while it lasts, the busy loop (busy_loop.cpp)
// dispatches this dialog's timer and paint messages, so the timer handler
// runs in the middle of a run and may only touch what is valid then.
#include "ui/main_dialog.h"

#include "output/extraction.h"
#include "output/output_paths.h"
#include "core/path_text.h"
#include "platform/system_text.h"
#include "core/switches.h"
#include "core/error_trap.h"
#include "core/run_log.h"
#include "core/shown_text.h"
#include "core/message_table.h"
#include "core/stub_record.h"
#include "platform/unicode_text.h"
#include "ui/busy_loop.h"
#include "ui/centre_window.h"
#include "ui/folder_browser.h"
#include "ui/full_archiver.h"
#include "ui/meter.h"
#include "ui/password_dialog.h"
#include "core/progress.h"

// Controls of the main dialog template, beyond Unzip (IDOK) and Close
// (IDCANCEL).
enum : int {
    ID_INSTRUCTION = 101,
    ID_OVERWRITE = 102,
    ID_HELP = 104,
    ID_FOLDER = 106,
    ID_UNUSED_CHECK_BOX = 111,
    ID_ABOUT = 112,
    ID_RUN_ARCHIVER = 113,
    ID_BROWSE = 115,
    ID_STATUS = 109,
};

enum : UINT_PTR { METER_TIMER_ID = 69 };
enum : UINT { METER_TIMER_PERIOD = 500 };

enum : unsigned {
    LONGEST_NAME_IN_INSTRUCTION = 24,
    LONGEST_ENTRY_NAME = 200,
    // wsprintfA never writes more than this.
    FORMATTED_TEXT_SIZE = 1024,
};

// Archives this far into the file, and spanned sets, take long enough that
// the Meter is shown from the start instead of after the first timer tick.
enum : uint32_t { LARGE_ARCHIVE_EOCD_OFFSET = 0x7FFFF };

static const char kTitleFormat[] = "%s - %s";

static void SetStatusText(HWND dialog, const char* text) { SetItemTextUtf8(dialog, ID_STATUS, text); }

// "Unzipping NAME" with the last component of the output path; `buffer` holds at
// least UNZIPPING_TEXT_SIZE bytes.
enum : unsigned { UNZIPPING_TEXT_SIZE = 10 + 200 + 1 + 32 };
static_assert((unsigned)UNZIPPING_TEXT_SIZE <= (unsigned)METER_TEXT_SIZE, "the Meter keeps the whole text");

static void FormatUnzippingText(char* buffer) {
    char name[LONGEST_ENTRY_NAME + 1];
    const char* fileName = FileNamePart(sfx.names.outputName);
    SpellOutText(fileName, fileName + lstrlenA(fileName), name, sizeof name);
    wsprintfA(buffer, GetMessageText(MSG_UNZIPPING), name);
}

// The Meter is given the text whether it shows or not: the timer may show
// it in the middle of the file.
void ShowUnzippingStatus() {
    char text[UNZIPPING_TEXT_SIZE];
    FormatUnzippingText(text);
    SendDlgItemMessageA(sfx.ui.mainWindow, METER_CONTROL_ID, METER_SETTEXT, 0, (LPARAM)text);
    if (sfx.ui.meterVisible) return;  // the Meter shows it in the status line's place
    SetStatusText(sfx.ui.mainWindow, text);
    InvalidateRect(GetDlgItem(sfx.ui.mainWindow, ID_STATUS), nullptr, FALSE);
}

void ShowHelp() {
    char text[FORMATTED_TEXT_SIZE];
    wsprintfA(text, GetMessageText(MSG_HELP), FileNamePart(sfx.config.selfPath));
    ShowMessage(text, MB_OK);
}

// ---------------------------------------------------------------- opening

// "To unzip all files in NAME ...": a long name gives way to "this
// self-extractor file" so that the text fits its three lines.
static void SetInstructionText(HWND dialog, const char* fileName) {
    const char* shown =
        lstrlenA(fileName) > (int)LONGEST_NAME_IN_INSTRUCTION ? GetMessageText(MSG_THIS_FILE) : fileName;
    char text[FORMATTED_TEXT_SIZE];
    wsprintfA(text, GetMessageText(MSG_INSTRUCTION), shown);
    SetItemTextUtf8(dialog, ID_INSTRUCTION, text);
}

static void SetTitle(HWND dialog, const char* fileName) {
    char title[FORMATTED_TEXT_SIZE];
    wsprintfA(title, kTitleFormat, kCaption, fileName);
    SetWindowTextUtf8(dialog, title);
    if (HasFlag(SFX_FLAG_TITLE_WINDOW))
        SetWindowTextUtf8(dialog, sfx.config.customTitle[0] ? sfx.config.customTitle : GetMessageText(MSG_SETUP));
}

static void OnInitDialog(HWND dialog) {
    CentreOnScreen(dialog);
    if (!sfx.ui.browseForFolder || !sfx.ui.getMalloc || !sfx.ui.getPathFromIdList)
        DestroyWindow(GetDlgItem(dialog, ID_BROWSE));
    // A publisher's installer need not offer the full archiver.
    if (HasFlag(SFX_FLAG_NO_ARCHIVER_BUTTON)) DestroyWindow(GetDlgItem(dialog, ID_RUN_ARCHIVER));
    // The check box's messages, as CheckDlgButton and IsDlgButtonChecked
    // send them: two imports fewer.
    SendDlgItemMessageA(dialog, ID_OVERWRITE, BM_SETCHECK, sfx.config.overwriteAll ? BST_CHECKED : BST_UNCHECKED, 0);
    ShowWindow(GetDlgItem(dialog, METER_CONTROL_ID), SW_HIDE);
    sfx.output.extractionRunning = false;

    const char* fileName = FileNamePart(sfx.config.selfPath);
    SetInstructionText(dialog, fileName);
    SetTitle(dialog, fileName);
    // The box takes the 260 characters a folder holds (UTF-16 units, each
    // up to three bytes of the path buffer).
    static_assert(MAX_PATH * UTF8_PER_ANSI_BYTE < PATH_BUFFER_SIZE, "the folder box fits the path buffer");
    SendDlgItemMessageA(dialog, ID_FOLDER, EM_LIMITTEXT, MAX_PATH, 0);
    SettleTargetFolder();
    SetItemTextUtf8(dialog, ID_FOLDER, sfx.config.targetFolder);

    sfx.ui.mainWindow = dialog;
    ShowWindow(GetDlgItem(dialog, ID_UNUSED_CHECK_BOX), SW_HIDE);
    SetStatusText(dialog, "");
    if (sfx.config.autoMode) PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    SetForegroundWindow(dialog);
    SetActiveWindow(dialog);
}

// ---------------------------------------------------------------- Unzip

// The status line and the Meter share one strip; this hands it to the Meter.
static void ShowMeter(HWND dialog, HWND meter) {
    ShowWindow(GetDlgItem(dialog, ID_STATUS), SW_HIDE);
    ShowWindow(meter, SW_SHOW);
    sfx.ui.meterVisible = true;
}

// A run that will clearly take a while shows the Meter at once; any other
// starts the timer, whose first tick decides (OnTimer).
static void PrepareMeter(HWND dialog) {
    sfx.ui.meterVisible = false;
    HWND meter = GetDlgItem(dialog, METER_CONTROL_ID);
    if (!meter) return;
    SendMessageA(meter, METER_SETPOS, 0, 0);
    SendMessageA(meter, METER_SETRANGE, 100, 0);
    sfx.ui.meterTimer = 0;
    if (RecordEocdOffset() > LARGE_ARCHIVE_EOCD_OFFSET || HasFlag(SFX_FLAG_SPANNED)) {
        ShowMeter(dialog, meter);
        return;
    }
    sfx.ui.meterTimer = SetTimer(dialog, METER_TIMER_ID, METER_TIMER_PERIOD, nullptr);
    if (!sfx.ui.meterTimer) ShowMeter(dialog, meter);
}

static void StopMeterTimer(HWND dialog) {
    if (sfx.ui.meterTimer) KillTimer(dialog, METER_TIMER_ID);
    sfx.ui.meterTimer = 0;
}

static void Repaint(HWND dialog) {
    InvalidateRect(dialog, nullptr, FALSE);
    UpdateWindow(dialog);
}

// The full bar for a moment, then the strip goes back to the status line
// unless the Meter took it during the run.
static void FinishMeter(HWND dialog) {
    HWND meter = GetDlgItem(dialog, METER_CONTROL_ID);
    if (meter) SendMessageA(meter, METER_SETPOS, 100, 0);
    Repaint(dialog);
    if (meter && sfx.ui.meterVisible) ShowWindow(meter, SW_HIDE);
    Repaint(dialog);
}

// From here on Enter means Close, so that a run is not started again by
// accident.
static void MakeCloseTheDefault(HWND dialog) {
    SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
    SendDlgItemMessageA(dialog, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    SendDlgItemMessageA(dialog, IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

// The count in the status line, and in a box unless the run was
// unattended or a program is to run next; a check always shows its result.
// An unattended run, or one with a program to run, then ends the dialog.
static void ReportSuccess(HWND dialog) {
    const char* text = RunSummary();
    SetStatusText(dialog, text);
    bool ending = sfx.config.autoMode || sfx.config.runCommand;
    if (!ending || HasSwitch(SWITCH_TEST)) {
        ShowMessage(text, MB_OK);
    } else {
        LogLine(text);
    }
    if (ending) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

// Runs one extraction. A failure has already been reported through the
// error trap, and an abort was the user's own choice, so either just ends
// the dialog.
static void RunUnzipCommand(HWND dialog) {
    HWND unzipButton = GetDlgItem(dialog, IDOK);
    MakeCloseTheDefault(dialog);
    EnableWindow(unzipButton, FALSE);

    sfx.config.overwriteAll = SendDlgItemMessageA(dialog, ID_OVERWRITE, BM_GETCHECK, 0, 0) == BST_CHECKED;
    // A folder too long to hold counts as none.
    if (!GetItemTextUtf8(dialog, ID_FOLDER, sfx.config.targetFolder, PATH_BUFFER_SIZE)) sfx.config.targetFolder[0] = 0;
    if (!sfx.config.targetFolder[0]) {
        ShowMessage(GetMessageText(MSG_NO_FOLDER), MB_OK | MB_ICONERROR);
        EnableWindow(unzipButton, TRUE);
        return;
    }
    SetStatusText(dialog, "");
    if (!AskPassword(dialog)) {
        sfx.report.exitStatus = EXIT_CANCELLED;
        EnableWindow(unzipButton, TRUE);
        return;
    }

    PrepareMeter(dialog);
    sfx.output.bytesDone = 0;
    sfx.output.bytesAtLastUpdate = sfx.output.meterShownPlusOne = 0;
    sfx.output.filesUnzipped = 0;
    RequestAbort(false);
    int result = RunExtraction();
    sfx.report.exitStatus = ExitStatusOf(result);
    StopMeterTimer(dialog);
    FinishMeter(dialog);

    SetStatusText(dialog, "");
    if (result != 0) {
        SetStatusText(dialog, GetMessageText(MSG_UNZIP_ABORTED));
        EndDialog(dialog, 1);
    } else {
        ReportSuccess(dialog);
    }
    EnableWindow(unzipButton, TRUE);
}

// Set while the Unzip command runs, password prompt included.
static bool unzipping;

static void OnUnzip(HWND dialog) {
    unzipping = true;
    RunUnzipCommand(dialog);
    unzipping = false;
    // A quiet run ends with its one attempt; nobody cancelled what did not
    // complete (no folder, say), so it failed.
    if (HasSwitch(SWITCH_QUIET)) {
        if (sfx.report.exitStatus != EXIT_COMPLETE) sfx.report.exitStatus = EXIT_FAILED;
        EndDialog(dialog, 1);
    }
}

// Input aimed at the dialog never reaches it during a run, but commands
// still can: posted ones, and Close through Alt+F4 or the system menu, which
// the busy loop dispatches. None may start a second run or end the dialog
// under the running one, so they are not carried out; Close asks the abort
// question instead, as a click on the Close button would.
static void OnCommandWhileUnzipping(WPARAM command) {
    if (command == IDCANCEL && sfx.output.extractionRunning && AskAbortQuestion()) RequestAbort(true);
}

// ---------------------------------------------------------------- timer

// The first tick of a run decides whether the Meter is worth showing: only
// when less than a third of the total has been written by then. A tick that
// arrives while a question owned by the dialog is open (overwrite, abort)
// waits for the next one.
static void OnTimer(HWND dialog) {
    if (GetLastActivePopup(dialog) != dialog) return;
    StopMeterTimer(dialog);
    HWND meter = GetDlgItem(dialog, METER_CONTROL_ID);
    if (meter && sfx.output.extractionRunning && sfx.output.bytesDone < RecordTotalSize() / 3) {
        ShowMeter(dialog, meter);
        InvalidateRect(meter, nullptr, FALSE);
    }
}

// ---------------------------------------------------------------- routing

// Commands count only with notification code 0: a click, or Enter and
// Escape through the dialog manager.
static bool OnCommand(HWND dialog, WPARAM command) {
    if (unzipping) {
        OnCommandWhileUnzipping(command);
        return true;
    }
    switch (command) {
    case IDOK:
        OnUnzip(dialog);
        return true;
    case IDCANCEL:
        EndDialog(dialog, 1);
        return true;
    case ID_HELP:
        ShowHelp();
        return true;
    case ID_ABOUT:
        ShowMessage(GetMessageText(MSG_ABOUT), MB_OK);
        return true;
    case ID_RUN_ARCHIVER:
        if (LaunchFullArchiver()) EndDialog(dialog, 1);
        return true;
    case ID_BROWSE:
        if (BrowseForFolder(dialog, sfx.config.targetFolder)) SetItemTextUtf8(dialog, ID_FOLDER, sfx.config.targetFolder);
        return true;
    }
    return false;
}

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog);
        return TRUE;  // the focus goes to the first tab stop, the folder box
    case WM_COMMAND:
        return OnCommand(dialog, wParam);
    case WM_TIMER:
        if (wParam == METER_TIMER_ID) OnTimer(dialog);
        return TRUE;
    }
    return FALSE;
}
