// uidriver: drives the windows of another program running in the same Wine
// prefix, for the self-extractor's UI tests.
//
// It finds a visible top-level window of another process (a message box, a
// dialog), reports its caption and controls, types into them and presses
// their buttons the way a user would.  One invocation runs a list of steps, so
// a test pays for one Wine start-up per interaction instead of one per action:
//
//   uidriver wait --caption "Arcova Self-Extractor" dump click OK wait-gone
//   uidriver -          (session: steps are read from stdin, one line at a time)
//
// Steps (a leading "--" on a step name is accepted, so "wait --dump" works).
// A step's options come right after its name, before its arguments.
// CONTROL names a control of the current window: "#ID" by its id, else the
// text of a button, ignoring case and '&' marks.
//   wait [--timeout MS] [--caption TEXT] [--class NAME] [--text SUBSTR]
//        [--include-disabled]
//        Waits for a window with exactly this caption and class, one of whose
//        controls holds SUBSTR, and makes it the current one.  Windows are
//        tried top of the Z order first; disabled ones (the owner of a modal
//        box) are skipped unless --include-disabled is given.
//   use HWND        Makes the window HWND (as "wait" reported it) current,
//                   even one that has closed.
//   dump            Reports the current window and every control in it.
//   click CONTROL   Presses a button through the command it sends (see ClickStep).
//   mouse-click CONTROL|@client|@caption
//                   Posts a left button press and release to the middle of a
//                   control, of the window's client area or of its title bar:
//                   the input a real click brings, which a program's own
//                   message loop sees (unlike "click").
//   key [--to CONTROL] KEY
//                   Posts a key press and release (KEY: a VK_ name without the
//                   prefix, like RETURN, a letter or digit, or a number) to the
//                   control that has the focus, or to CONTROL.
//   set-text CONTROL TEXT   Replaces a control's text (WM_SETTEXT).
//   read CONTROL    Reports "text id=N text=T" for a control.
//   send CONTROL MESSAGE WPARAM LPARAM
//                   Sends a message (numbers, 0x.. for hex) with numeric
//                   parameters to a control and reports "result value=N".
//   check CONTROL on|off    Clicks a check box if it is not in that state.
//   wait-text [--timeout MS] [--contains] CONTROL TEXT
//                   Waits until a control's text is TEXT (or holds it).
//   wait-gone [--timeout MS]   Waits until the current window has closed.
//   freeze / thaw   Suspends and resumes the thread of the current window, so
//                   that several posted messages reach its queue together.
//                   The end of an input line (or of the run) thaws it anyway.
//                   A frozen thread answers no message: steps that read what
//                   a control holds (dump, read, wait-text, wait --text)
//                   belong before "freeze" or after "thaw".
//   colors          Reports "color name=N rgb=RRGGBB" for the system colours
//                   the self-extractor paints with.
//   map-drive LETTER UNIXPATH
//                   Maps a drive letter to a Unix folder as a removable drive,
//                   through Wine's mount manager: running programs then see
//                   that folder's files and volume label (its .windows-label).
//   watch           Starts recording, in the current window's thread, every
//                   text set into a window (see uiwatch.cpp).
//   list            Reports every visible top-level window of other processes.
//
// Output is UTF-8, one record per line (see uirecord.h).  Every step ends
// with "ok step=NAME ..." or "error step=NAME message=...".  A session prints
// "end" after each input line.  In argument mode the first failing step ends
// the run with exit code 1; bad usage exits with 2.  The records:
//   window|seen hwnd=0x.. pid=N class=C enabled=0|1 rect=X,Y,W,H caption=T
//   control id=N class=C style=0x.. state=visible|hidden[,disabled][,checked]
//           [,default][,focused] rect=X,Y,W,H client=X,Y,W,H text=T
// Rectangles are in screen pixels: rect the whole window, client its client
// area.
//
// A new step is one function and one row of kStepKinds.
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "uirecord.h"

namespace {

using uirecord::FromUtf8;
using uirecord::Record;

// ---------------------------------------------------------------- window text

const UINT kSendTimeoutMs = 5000;

std::wstring ClassOf(HWND window)
{
  wchar_t name[256];
  int length = GetClassNameW(window, name, 256);
  return std::wstring(name, length > 0 ? length : 0);
}

// The text of a window in another process.  WM_GETTEXT is sent rather than
// GetWindowText called, because GetWindowText does not ask another process's
// window and so misses what the user typed into an edit box.
std::wstring TextOf(HWND window)
{
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &length))
    return std::wstring();
  std::vector<wchar_t> text(length + 1);
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), (LPARAM)text.data(), SMTO_ABORTIFHUNG,
                           kSendTimeoutMs, &copied))
    return std::wstring();
  return std::wstring(text.data(), copied < length ? copied : length);
}

// The text the window manager keeps for a window: a window's caption, a
// button's or a static's text (not what was typed into an edit box).  Unlike
// TextOf it sends nothing, so it answers while the window's thread is busy or
// frozen.
std::wstring KeptTextOf(HWND window)
{
  wchar_t text[512];
  int length = GetWindowTextW(window, text, 512);
  return std::wstring(text, length > 0 ? length : 0);
}

// A button text as the user reads it: "&&" is a literal '&', a single '&'
// only marks the access key.
std::wstring WithoutAccessMarks(const std::wstring &text)
{
  std::wstring out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == L'&') {
      if (i + 1 < text.size() && text[i + 1] == L'&')
        out += L'&', i++;
      continue;
    }
    out += text[i];
  }
  return out;
}

bool SameTextIgnoringCase(const std::wstring &a, const std::wstring &b)
{
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}

BOOL CALLBACK CollectControl(HWND control, LPARAM list)
{
  ((std::vector<HWND> *)list)->push_back(control);
  return TRUE;
}

std::vector<HWND> ControlsOf(HWND window)
{
  std::vector<HWND> controls;
  EnumChildWindows(window, CollectControl, (LPARAM)&controls);
  return controls;
}

// ---------------------------------------------------------------- steps

using Options = std::map<std::wstring, std::wstring>;

struct Step {
  std::wstring name;
  Options options;
  std::vector<std::wstring> args;
};

// What the steps share: the window the last "wait" found, and the threads
// "freeze" suspended.
struct DriverState {
  HWND window = nullptr;
  std::vector<HANDLE> frozen;
};

// Result of one step: empty when it succeeded, else why it failed.
using Failure = std::wstring;

DWORD TimeoutOf(const Step &step, DWORD fallback)
{
  auto it = step.options.find(L"timeout");
  return it == step.options.end() ? fallback : wcstoul(it->second.c_str(), nullptr, 10);
}

const std::wstring *OptionOf(const Step &step, const wchar_t *name)
{
  auto it = step.options.find(name);
  return it == step.options.end() ? nullptr : &it->second;
}

BOOL CALLBACK CollectForeignWindow(HWND window, LPARAM list)
{
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (IsWindowVisible(window) && pid != GetCurrentProcessId() && window != GetDesktopWindow())
    ((std::vector<HWND> *)list)->push_back(window);
  return TRUE;
}

// Visible top-level windows of other processes, top of the Z order first.
std::vector<HWND> ForeignTopLevelWindows()
{
  std::vector<HWND> windows;
  EnumWindows(CollectForeignWindow, (LPARAM)&windows);
  return windows;
}

void PrintWindowRecord(const char *kind, HWND window)
{
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  RECT box = {};
  GetWindowRect(window, &box);
  wchar_t rect[64];
  swprintf(rect, 64, L"%ld,%ld,%ld,%ld", box.left, box.top, box.right - box.left, box.bottom - box.top);
  wchar_t caption[512];
  int length = GetWindowTextW(window, caption, 512);
  Record(kind)
      .AddNumber("hwnd", (unsigned long)(ULONG_PTR)window, true)
      .AddNumber("pid", pid)
      .Add("class", ClassOf(window))
      .Add("enabled", IsWindowEnabled(window) ? "1" : "0")
      .Add("rect", rect)
      .Add("caption", std::wstring(caption, length > 0 ? length : 0))
      .Print();
}

bool Matches(HWND window, const Step &step)
{
  if (!OptionOf(step, L"include-disabled") && !IsWindowEnabled(window))
    return false;
  if (const std::wstring *name = OptionOf(step, L"class"))
    if (!SameTextIgnoringCase(ClassOf(window), *name))
      return false;
  if (const std::wstring *caption = OptionOf(step, L"caption")) {
    wchar_t text[512];
    int length = GetWindowTextW(window, text, 512);
    if (std::wstring(text, length > 0 ? length : 0) != *caption)
      return false;
  }
  if (const std::wstring *part = OptionOf(step, L"text")) {
    for (HWND control : ControlsOf(window))
      if (TextOf(control).find(*part) != std::wstring::npos)
        return true;
    return false;
  }
  return true;
}

Failure WaitStep(const Step &step, DriverState &state)
{
  DWORD timeout = TimeoutOf(step, 15000);
  DWORD start = GetTickCount();
  for (;;) {
    for (HWND window : ForeignTopLevelWindows()) {
      if (Matches(window, step)) {
        state.window = window;
        return Failure();
      }
    }
    if (GetTickCount() - start >= timeout)
      break;
    Sleep(25);
  }
  // Say what was there instead, so a failing test tells why.
  for (HWND window : ForeignTopLevelWindows())
    PrintWindowRecord("seen", window);
  return L"no matching window within " + std::to_wstring(timeout) + L" ms";
}

Failure WaitGoneStep(const Step &step, DriverState &state)
{
  if (!state.window)
    return L"no current window";
  DWORD timeout = TimeoutOf(step, 15000);
  DWORD start = GetTickCount();
  while (IsWindow(state.window) && IsWindowVisible(state.window)) {
    if (GetTickCount() - start >= timeout)
      return L"window still open after " + std::to_wstring(timeout) + L" ms";
    Sleep(25);
  }
  state.window = nullptr;
  return Failure();
}

// The window that has the keyboard focus in the thread of `window`.
HWND FocusOfThread(HWND window)
{
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info))
    return nullptr;
  return info.hwndFocus;
}

// Control states as comma-separated words: visible or hidden, disabled,
// checked or indeterminate (check boxes and radio buttons), default (the
// default push button), focused.
std::wstring StateOf(HWND control, LONG style, HWND focus)
{
  std::wstring words = (style & WS_VISIBLE) ? L"visible" : L"hidden";
  if (style & WS_DISABLED)
    words += L",disabled";
  if (SameTextIgnoringCase(ClassOf(control), L"Button")) {
    LONG kind = style & BS_TYPEMASK;
    if (kind == BS_DEFPUSHBUTTON)
      words += L",default";
    if (kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON && kind != BS_GROUPBOX) {
      DWORD_PTR check = 0;
      SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &check);
      if (check == BST_CHECKED)
        words += L",checked";
      else if (check == BST_INDETERMINATE)
        words += L",indeterminate";
    }
  }
  if (control == focus)
    words += L",focused";
  return words;
}

Failure DumpStep(const Step &, DriverState &state)
{
  if (!state.window || !IsWindow(state.window))
    return L"no current window";
  PrintWindowRecord("window", state.window);
  HWND focus = FocusOfThread(state.window);
  for (HWND control : ControlsOf(state.window)) {
    LONG style = GetWindowLongW(control, GWL_STYLE);
    RECT box = {};
    GetWindowRect(control, &box);
    RECT client = {};
    GetClientRect(control, &client);
    MapWindowPoints(control, nullptr, (POINT *)&client, 2);
    Record("control")
        .AddNumber("id", (unsigned long)GetDlgCtrlID(control) & 0xFFFF)
        .Add("class", ClassOf(control))
        .AddNumber("style", (unsigned long)style, true)
        .Add("state", StateOf(control, style, focus))
        .AddRect("rect", box)
        .AddRect("client", client)
        .Add("text", TextOf(control))
        .Print();
  }
  return Failure();
}

Failure ListStep(const Step &, DriverState &)
{
  for (HWND window : ForeignTopLevelWindows())
    PrintWindowRecord("seen", window);
  return Failure();
}

// The control CONTROL names: "#ID" any control by its id, else a button by
// its text.
HWND FindControl(HWND window, const std::wstring &name)
{
  bool byId = name.size() > 1 && name[0] == L'#';
  int id = byId ? (int)wcstol(name.c_str() + 1, nullptr, 0) : 0;
  std::wstring wanted = WithoutAccessMarks(name);
  HWND hiddenMatch = nullptr;
  for (HWND control : ControlsOf(window)) {
    bool match = byId ? (GetDlgCtrlID(control) & 0xFFFF) == (id & 0xFFFF)
                      : SameTextIgnoringCase(ClassOf(control), L"Button") &&
                            SameTextIgnoringCase(WithoutAccessMarks(KeptTextOf(control)), wanted);
    if (!match)
      continue;
    // A message box keeps its unused buttons as hidden controls.
    if (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE)
      return control;
    hiddenMatch = control;
  }
  return hiddenMatch;
}

// Presses a button.  A push button is pressed by sending its parent the
// WM_COMMAND it would get from a click; it is posted, so a command that runs
// a long modal job (Unzip) does not hold up the driver.  Check boxes and radio
// buttons get BM_CLICK so that they change state as under a real click.
Failure ClickStep(const Step &step, DriverState &state)
{
  if (!state.window || !IsWindow(state.window))
    return L"no current window";
  HWND button = FindControl(state.window, step.args[0]);
  if (!button)
    return L"no button \"" + step.args[0] + L"\"";
  LONG style = GetWindowLongW(button, GWL_STYLE);
  if (!(style & WS_VISIBLE))
    return L"button \"" + step.args[0] + L"\" is hidden";
  if (!IsWindowEnabled(button))
    return L"button \"" + step.args[0] + L"\" is disabled";
  LONG kind = style & BS_TYPEMASK;
  if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) {
    WORD id = (WORD)GetDlgCtrlID(button);
    if (!PostMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button))
      return L"could not post the click";
    return Failure();
  }
  DWORD_PTR ignored = 0;
  if (!SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &ignored))
    return L"the button did not answer BM_CLICK";
  return Failure();
}

// A window that has closed meanwhile is taken too, so that "use HWND
// wait-gone" holds whether or not it is still there.
Failure UseStep(const Step &step, DriverState &state)
{
  HWND window = (HWND)(ULONG_PTR)wcstoul(step.args[0].c_str(), nullptr, 0);
  if (!window)
    return L"no window " + step.args[0];
  state.window = window;
  return Failure();
}

// The control a step names, or why there is none.
Failure FindNamedControl(const DriverState &state, const std::wstring &name, HWND &control)
{
  if (!state.window || !IsWindow(state.window))
    return L"no current window";
  control = FindControl(state.window, name);
  if (!control)
    return L"no control \"" + name + L"\"";
  return Failure();
}

Failure Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (!PostMessageW(window, message, wParam, lParam))
    return L"could not post message " + std::to_wstring(message);
  return Failure();
}

// A press, then its release.  The press may close the window at once (Escape
// on a message box): the release then has nowhere to go, as with a real
// keyboard or mouse, and that is no failure.
Failure PostPress(HWND window, UINT down, WPARAM downWParam, UINT up, WPARAM upWParam, LPARAM lParam,
                  LPARAM upLParam)
{
  Failure failure = Post(window, down, downWParam, lParam);
  if (!failure.empty())
    return failure;
  failure = Post(window, up, upWParam, upLParam);
  return IsWindow(window) ? failure : Failure();
}

// A click as the mouse makes it.  The messages are posted to the window they
// would reach, with the point in that window's coordinates; no pointer moves,
// so the test does not depend on where windows lie on the screen.
Failure MouseClickStep(const Step &step, DriverState &state)
{
  if (!state.window || !IsWindow(state.window))
    return L"no current window";
  const std::wstring &target = step.args[0];
  if (target == L"@caption") {
    RECT box = {};
    GetWindowRect(state.window, &box);
    LPARAM where = MAKELPARAM((box.left + box.right) / 2,
                              box.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2);
    return PostPress(state.window, WM_NCLBUTTONDOWN, HTCAPTION, WM_NCLBUTTONUP, HTCAPTION, where, where);
  }
  HWND window = state.window;
  if (target != L"@client") {
    Failure failure = FindNamedControl(state, target, window);
    if (!failure.empty())
      return failure;
  }
  RECT client = {};
  GetClientRect(window, &client);
  LPARAM where = MAKELPARAM(client.right / 2, client.bottom / 2);
  return PostPress(window, WM_LBUTTONDOWN, MK_LBUTTON, WM_LBUTTONUP, 0, where, where);
}

struct KeyName {
  const wchar_t *name;
  UINT code;
};

const KeyName kKeyNames[] = {
  { L"RETURN", VK_RETURN }, { L"ESCAPE", VK_ESCAPE }, { L"SPACE", VK_SPACE }, { L"TAB", VK_TAB },
  { L"BACK", VK_BACK },     { L"DELETE", VK_DELETE }, { L"HOME", VK_HOME },   { L"END", VK_END },
  { L"LEFT", VK_LEFT },     { L"RIGHT", VK_RIGHT },   { L"UP", VK_UP },       { L"DOWN", VK_DOWN },
  { L"F1", VK_F1 },         { L"SHIFT", VK_SHIFT },   { L"CONTROL", VK_CONTROL },
};

UINT VirtualKeyOf(const std::wstring &name)
{
  for (const KeyName &key : kKeyNames)
    if (SameTextIgnoringCase(name, key.name))
      return key.code;
  if (name.size() == 1 && iswalnum(name[0]))
    return (UINT)towupper(name[0]);
  return (UINT)wcstoul(name.c_str(), nullptr, 0);
}

// A key press and release as the keyboard brings them: WM_KEYDOWN with a
// repeat count of 1, then WM_KEYUP with the previous-state and transition
// bits set.
Failure KeyStep(const Step &step, DriverState &state)
{
  if (!state.window || !IsWindow(state.window))
    return L"no current window";
  UINT code = VirtualKeyOf(step.args[0]);
  if (!code)
    return L"unknown key \"" + step.args[0] + L"\"";
  HWND target = nullptr;
  if (const std::wstring *name = OptionOf(step, L"to")) {
    Failure failure = FindNamedControl(state, *name, target);
    if (!failure.empty())
      return failure;
  } else {
    target = FocusOfThread(state.window);
    if (target != state.window && !IsChild(state.window, target))
      target = state.window;
  }
  LPARAM down = 1 | (LPARAM)MapVirtualKeyW(code, MAPVK_VK_TO_VSC) << 16;
  return PostPress(target, WM_KEYDOWN, code, WM_KEYUP, code, down, down | 0xC0000000);
}

Failure SetTextStep(const Step &step, DriverState &state)
{
  HWND control = nullptr;
  Failure failure = FindNamedControl(state, step.args[0], control);
  if (!failure.empty())
    return failure;
  DWORD_PTR done = 0;
  if (!SendMessageTimeoutW(control, WM_SETTEXT, 0, (LPARAM)step.args[1].c_str(), SMTO_ABORTIFHUNG,
                           kSendTimeoutMs, &done) || !done)
    return L"the control did not take the text";
  return Failure();
}

Failure ReadStep(const Step &step, DriverState &state)
{
  HWND control = nullptr;
  Failure failure = FindNamedControl(state, step.args[0], control);
  if (!failure.empty())
    return failure;
  Record("text").AddNumber("id", (unsigned long)GetDlgCtrlID(control) & 0xFFFF).Add("text", TextOf(control)).Print();
  return Failure();
}

Failure SendStep(const Step &step, DriverState &state)
{
  HWND control = nullptr;
  Failure failure = FindNamedControl(state, step.args[0], control);
  if (!failure.empty())
    return failure;
  UINT message = wcstoul(step.args[1].c_str(), nullptr, 0);
  WPARAM wParam = wcstoul(step.args[2].c_str(), nullptr, 0);
  LPARAM lParam = (LPARAM)wcstol(step.args[3].c_str(), nullptr, 0);
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(control, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs, &result))
    return L"the control did not answer";
  Record("result").AddNumber("value", (unsigned long)result).Print();
  return Failure();
}

Failure CheckStep(const Step &step, DriverState &state)
{
  HWND box = nullptr;
  Failure failure = FindNamedControl(state, step.args[0], box);
  if (!failure.empty())
    return failure;
  const std::wstring &wanted = step.args[1];
  if (wanted != L"on" && wanted != L"off")
    return L"check: say on or off";
  DWORD_PTR check = 0;
  for (int attempt = 0; attempt < 2; attempt++) {
    SendMessageTimeoutW(box, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &check);
    if ((check == BST_CHECKED) == (wanted == L"on"))
      return Failure();
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(box, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &ignored);
  }
  return L"the check box did not change";
}

Failure WaitTextStep(const Step &step, DriverState &state)
{
  HWND control = nullptr;
  Failure failure = FindNamedControl(state, step.args[0], control);
  if (!failure.empty())
    return failure;
  const std::wstring &wanted = step.args[1];
  bool contains = OptionOf(step, L"contains") != nullptr;
  DWORD timeout = TimeoutOf(step, 15000);
  DWORD start = GetTickCount();
  std::wstring text;
  for (;;) {
    text = TextOf(control);
    if (contains ? text.find(wanted) != std::wstring::npos : text == wanted)
      return Failure();
    if (!IsWindow(control))
      return L"the control is gone; its text was \"" + text + L"\"";
    if (GetTickCount() - start >= timeout)
      return L"the text is still \"" + text + L"\" after " + std::to_wstring(timeout) + L" ms";
    Sleep(10);
  }
}

void ThawAll(DriverState &state)
{
  for (HANDLE thread : state.frozen) {
    ResumeThread(thread);
    CloseHandle(thread);
  }
  state.frozen.clear();
}

// The wine server does not satisfy a suspended thread's wait, so messages
// posted meanwhile are all in its queue, in order, when it resumes.
Failure FreezeStep(const Step &, DriverState &state)
{
  if (!state.window || !IsWindow(state.window))
    return L"no current window";
  HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, GetWindowThreadProcessId(state.window, nullptr));
  if (!thread)
    return L"cannot open the window's thread";
  if (SuspendThread(thread) == (DWORD)-1) {
    CloseHandle(thread);
    return L"cannot suspend the window's thread";
  }
  state.frozen.push_back(thread);
  return Failure();
}

Failure ThawStep(const Step &, DriverState &state)
{
  ThawAll(state);
  return Failure();
}

const struct {
  const char *name;
  int index;
} kColors[] = {
  { "highlight", COLOR_HIGHLIGHT }, { "highlighttext", COLOR_HIGHLIGHTTEXT },
  { "btnface", COLOR_BTNFACE },     { "btntext", COLOR_BTNTEXT },
  { "window", COLOR_WINDOW },       { "windowtext", COLOR_WINDOWTEXT },
};

Failure ColorsStep(const Step &, DriverState &)
{
  for (const auto &color : kColors) {
    COLORREF rgb = GetSysColor(color.index);
    char hex[8];
    snprintf(hex, sizeof hex, "%02x%02x%02x", GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
    Record("color").Add("name", color.name).Add("rgb", hex).Print();
  }
  return Failure();
}

// Wine's mount manager: "define Unix drive" (a Wine extension) maps a drive
// letter to a Unix folder.  The header is followed by the folder's path as a
// NUL-terminated byte string.
const DWORD kDefineUnixDrive = 0x6DC080;

struct UnixDriveHeader {
  ULONG size;
  ULONG type;
  ULONG fsType;
  DWORD serial;
  ULONGLONG unixDevice;
  WCHAR letter;
  USHORT mountPointOffset;
  USHORT deviceOffset;
  USHORT labelOffset;
};
static_assert(sizeof(UnixDriveHeader) == 32, "layout of Wine's mountmgr_unix_drive");

Failure MapDriveStep(const Step &step, DriverState &)
{
  const std::wstring &letter = step.args[0];
  if (letter.empty() || !iswalpha(letter[0]) || (letter.size() > 1 && letter.substr(1) != L":"))
    return L"map-drive: bad drive letter \"" + letter + L"\"";
  std::string folder = uirecord::ToUtf8(step.args[1]);
  std::vector<char> buffer(sizeof(UnixDriveHeader) + folder.size() + 1, '\0');
  UnixDriveHeader header = {};
  header.size = (ULONG)buffer.size();
  header.type = DRIVE_REMOVABLE;
  header.letter = (WCHAR)towlower(letter[0]);
  header.mountPointOffset = sizeof header;
  memcpy(buffer.data(), &header, sizeof header);
  memcpy(buffer.data() + sizeof header, folder.c_str(), folder.size() + 1);

  HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (manager == INVALID_HANDLE_VALUE)
    return L"cannot open the mount manager: error " + std::to_wstring(GetLastError());
  DWORD returned = 0;
  BOOL done = DeviceIoControl(manager, kDefineUnixDrive, buffer.data(), (DWORD)buffer.size(), nullptr, 0,
                              &returned, nullptr);
  DWORD error = GetLastError();
  CloseHandle(manager);
  if (!done)
    return L"the mount manager refused the drive: error " + std::to_wstring(error);
  return Failure();
}

// Installs uiwatch.dll's hook (it lies beside this program) on the current
// window's thread.  The hook ends with this driver, so "watch" belongs in a
// session.
Failure WatchStep(const Step &, DriverState &state)
{
  if (!state.window || !IsWindow(state.window))
    return L"no current window";
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dll(path, length);
  dll = dll.substr(0, dll.find_last_of(L"\\/") + 1) + L"uiwatch.dll";
  HMODULE module = LoadLibraryW(dll.c_str());
  if (!module)
    return L"cannot load " + dll;
  HOOKPROC hook = (HOOKPROC)(void *)GetProcAddress(module, "CallWndRetHook");
  if (!hook)
    return L"uiwatch.dll has no CallWndRetHook";
  if (!SetWindowsHookExW(WH_CALLWNDPROCRET, hook, module, GetWindowThreadProcessId(state.window, nullptr)))
    return L"cannot install the hook: error " + std::to_wstring(GetLastError());
  return Failure();
}

// ---------------------------------------------------------------- parsing

struct StepKind {
  const wchar_t *name;
  size_t argumentCount;
  const wchar_t *valueOptions;  // space-separated option names taking a value
  const wchar_t *flagOptions;   // space-separated option names taking none
  Failure (*run)(const Step &, DriverState &);
};

const StepKind kStepKinds[] = {
  { L"wait",        0, L"timeout caption class text", L"include-disabled", WaitStep },
  { L"wait-gone",   0, L"timeout",                    L"",                 WaitGoneStep },
  { L"use",         1, L"",                           L"",                 UseStep },
  { L"dump",        0, L"",                           L"",                 DumpStep },
  { L"click",       1, L"",                           L"",                 ClickStep },
  { L"mouse-click", 1, L"",                           L"",                 MouseClickStep },
  { L"key",         1, L"to",                         L"",                 KeyStep },
  { L"set-text",    2, L"",                           L"",                 SetTextStep },
  { L"read",        1, L"",                           L"",                 ReadStep },
  { L"send",        4, L"",                           L"",                 SendStep },
  { L"check",       2, L"",                           L"",                 CheckStep },
  { L"wait-text",   2, L"timeout",                    L"contains",         WaitTextStep },
  { L"freeze",      0, L"",                           L"",                 FreezeStep },
  { L"thaw",        0, L"",                           L"",                 ThawStep },
  { L"colors",      0, L"",                           L"",                 ColorsStep },
  { L"map-drive",   2, L"",                           L"",                 MapDriveStep },
  { L"watch",       0, L"",                           L"",                 WatchStep },
  { L"list",        0, L"",                           L"",                 ListStep },
};

bool InWordList(const wchar_t *list, const std::wstring &word)
{
  std::wstring padded = L" " + std::wstring(list) + L" ";
  return !word.empty() && padded.find(L" " + word + L" ") != std::wstring::npos;
}

std::wstring WithoutDashes(const std::wstring &token)
{
  return token.compare(0, 2, L"--") == 0 ? token.substr(2) : token;
}

const StepKind *KindNamed(const std::wstring &token)
{
  for (const StepKind &kind : kStepKinds)
    if (WithoutDashes(token) == kind.name)
      return &kind;
  return nullptr;
}

// Splits tokens into steps: a step name, then its options, then its fixed
// number of arguments (so "click dump" presses a button called "dump").
bool ParseSteps(const std::vector<std::wstring> &tokens, std::vector<Step> &steps, std::wstring &error)
{
  size_t i = 0;
  while (i < tokens.size()) {
    const StepKind *kind = KindNamed(tokens[i]);
    if (!kind) {
      error = L"unknown step \"" + tokens[i] + L"\"";
      return false;
    }
    Step step;
    step.name = kind->name;
    i++;
    while (i < tokens.size() && tokens[i].compare(0, 2, L"--") == 0 && !KindNamed(tokens[i])) {
      std::wstring option = WithoutDashes(tokens[i++]);
      if (InWordList(kind->flagOptions, option)) {
        step.options[option] = L"1";
      } else if (InWordList(kind->valueOptions, option) && i < tokens.size()) {
        step.options[option] = tokens[i++];
      } else {
        error = step.name + L": bad option --" + option;
        return false;
      }
    }
    for (size_t n = 0; n < kind->argumentCount; n++) {
      if (i >= tokens.size()) {
        error = step.name + L": missing argument";
        return false;
      }
      step.args.push_back(tokens[i++]);
    }
    steps.push_back(step);
  }
  return true;
}

// Splits a session line into tokens: blanks separate, double quotes group,
// and inside quotes a backslash takes the next character literally.
std::vector<std::wstring> SplitLine(const std::wstring &line)
{
  std::vector<std::wstring> tokens;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && iswspace(line[i]))
      i++;
    if (i >= line.size())
      break;
    std::wstring token;
    bool quoted = false;
    while (i < line.size() && (quoted || !iswspace(line[i]))) {
      wchar_t c = line[i++];
      if (c == L'"')
        quoted = !quoted;
      else if (quoted && c == L'\\' && i < line.size())
        token += line[i++];
      else
        token += c;
    }
    tokens.push_back(token);
  }
  return tokens;
}

// Runs steps in order; stops at the first failure.  Returns whether all ran.
// A thread left frozen is thawed, so that a failing step cannot hang the
// program under test.
bool RunSteps(const std::vector<Step> &steps, DriverState &state)
{
  struct ThawAtEnd {
    DriverState &state;
    ~ThawAtEnd() { ThawAll(state); }
  } thawAtEnd{state};
  for (const Step &step : steps) {
    Failure failure = KindNamed(step.name)->run(step, state);
    Record status(failure.empty() ? "ok" : "error");
    status.Add("step", step.name);
    if (!failure.empty())
      status.Add("message", failure);
    else if (step.name == L"wait")
      status.AddNumber("hwnd", (unsigned long)(ULONG_PTR)state.window, true);
    status.Print();
    if (!failure.empty())
      return false;
  }
  return true;
}

int RunSession()
{
  DriverState state;
  char buffer[8192];
  while (fgets(buffer, sizeof buffer, stdin)) {
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    std::vector<Step> steps;
    std::wstring error;
    if (!ParseSteps(SplitLine(FromUtf8(line)), steps, error))
      Record("error").Add("step", "parse").Add("message", error).Print();
    else
      RunSteps(steps, state);
    Record("end").Print();
  }
  return 0;
}

}  // namespace

int main()
{
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);

  // The command line is read as UTF-16 so that any caption can be named.
  int count = 0;
  wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> tokens(argv + 1, argv + count);
  LocalFree(argv);

  if (tokens.size() == 1 && (tokens[0] == L"-" || tokens[0] == L"session"))
    return RunSession();
  std::vector<Step> steps;
  std::wstring error;
  if (tokens.empty() || !ParseSteps(tokens, steps, error)) {
    Record("error").Add("step", "parse").Add("message", tokens.empty() ? L"no steps" : error).Print();
    return 2;
  }
  DriverState state;
  return RunSteps(steps, state) ? 0 : 1;
}
