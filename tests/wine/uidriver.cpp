// uidriver: drives the windows of another program running in the same Wine
// prefix, for the self-extractor's UI tests.
//
// It finds a visible top-level window of another process (a message box, a
// dialog), reports its caption and controls, and presses its buttons the way
// a user would.  One invocation runs a list of steps, so a test pays for one
// Wine start-up per interaction instead of one per action:
//
//   uidriver wait --caption "Arcova Self-Extractor" dump click OK wait-gone
//   uidriver -          (session: steps are read from stdin, one line at a time)
//
// Steps (a leading "--" on a step name is accepted, so "wait --dump" works):
//   wait [--timeout MS] [--caption TEXT] [--class NAME] [--text SUBSTR]
//        [--include-disabled]
//        Waits for a window with exactly this caption and class, one of whose
//        controls holds SUBSTR, and makes it the current one.  Windows are
//        tried top of the Z order first; disabled ones (the owner of a modal
//        box) are skipped unless --include-disabled is given.
//   dump            Reports the current window and every control in it.
//   click BUTTON    Presses the button whose text matches BUTTON, ignoring case
//                   and '&' marks; "#ID" names the button by control id.
//   wait-gone [--timeout MS]   Waits until the current window has closed.
//   list            Reports every visible top-level window of other processes.
//
// Output is UTF-8, one record per line: a kind, then key=value fields whose
// values are escaped (\\ \s for space \n \r \t \xHH), so a line always splits
// on single spaces.  Every step ends with "ok step=NAME ..." or
// "error step=NAME message=...".  A session prints "end" after each input
// line.  In argument mode the first failing step ends the run with exit code 1;
// bad usage exits with 2.  The records:
//   window|seen hwnd=0x.. pid=N class=C enabled=0|1 rect=X,Y,W,H caption=T
//   control id=N class=C style=0x.. state=visible|hidden[,disabled][,checked] text=T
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

namespace {

// ---------------------------------------------------------------- output

std::string ToUtf8(const std::wstring &text)
{
  if (text.empty())
    return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], size, nullptr, nullptr);
  return out;
}

std::wstring FromUtf8(const std::string &text)
{
  if (text.empty())
    return std::wstring();
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
  std::wstring out(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], size);
  return out;
}

// Escapes a field value so that it holds no blank and no line break.
std::string Escape(const std::wstring &value)
{
  std::string out;
  for (unsigned char c : ToUtf8(value)) {
    switch (c) {
    case '\\': out += "\\\\"; break;
    case ' ':  out += "\\s"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (c < 0x20 || c == 0x7f) {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
      } else {
        out += (char)c;
      }
    }
  }
  return out;
}

// One output line: a kind followed by key=value fields.
class Record {
public:
  explicit Record(const char *kind) : line_(kind) {}
  Record &Add(const char *key, const std::wstring &value)
  {
    line_ += ' ';
    line_ += key;
    line_ += '=';
    line_ += Escape(value);
    return *this;
  }
  Record &Add(const char *key, const std::string &ascii) { return Add(key, FromUtf8(ascii)); }
  Record &Add(const char *key, const char *ascii) { return Add(key, FromUtf8(ascii)); }
  Record &AddNumber(const char *key, unsigned long value, bool hex = false)
  {
    char text[24];
    snprintf(text, sizeof text, hex ? "0x%lx" : "%lu", value);
    return Add(key, text);
  }
  void Print() const
  {
    fwrite(line_.data(), 1, line_.size(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
  }

private:
  std::string line_;
};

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

// What the steps share: the window the last "wait" found.
struct DriverState {
  HWND window = nullptr;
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

// Control states as comma-separated words: visible or hidden, disabled,
// checked or indeterminate (check boxes and radio buttons).
std::wstring StateOf(HWND control, LONG style)
{
  std::wstring words = (style & WS_VISIBLE) ? L"visible" : L"hidden";
  if (style & WS_DISABLED)
    words += L",disabled";
  if (SameTextIgnoringCase(ClassOf(control), L"Button")) {
    LONG kind = style & BS_TYPEMASK;
    if (kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON && kind != BS_GROUPBOX) {
      DWORD_PTR check = 0;
      SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &check);
      if (check == BST_CHECKED)
        words += L",checked";
      else if (check == BST_INDETERMINATE)
        words += L",indeterminate";
    }
  }
  return words;
}

Failure DumpStep(const Step &, DriverState &state)
{
  if (!state.window || !IsWindow(state.window))
    return L"no current window";
  PrintWindowRecord("window", state.window);
  for (HWND control : ControlsOf(state.window)) {
    LONG style = GetWindowLongW(control, GWL_STYLE);
    Record("control")
        .AddNumber("id", (unsigned long)GetDlgCtrlID(control) & 0xFFFF)
        .Add("class", ClassOf(control))
        .AddNumber("style", (unsigned long)style, true)
        .Add("state", StateOf(control, style))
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

HWND FindButton(HWND window, const std::wstring &name)
{
  bool byId = name.size() > 1 && name[0] == L'#';
  int id = byId ? (int)wcstol(name.c_str() + 1, nullptr, 0) : 0;
  std::wstring wanted = WithoutAccessMarks(name);
  HWND hiddenMatch = nullptr;
  for (HWND control : ControlsOf(window)) {
    bool match = byId ? (GetDlgCtrlID(control) & 0xFFFF) == (id & 0xFFFF)
                      : SameTextIgnoringCase(ClassOf(control), L"Button") &&
                            SameTextIgnoringCase(WithoutAccessMarks(TextOf(control)), wanted);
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
  HWND button = FindButton(state.window, step.args[0]);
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

// ---------------------------------------------------------------- parsing

struct StepKind {
  const wchar_t *name;
  size_t argumentCount;
  const wchar_t *valueOptions;  // space-separated option names taking a value
  const wchar_t *flagOptions;   // space-separated option names taking none
  Failure (*run)(const Step &, DriverState &);
};

const StepKind kStepKinds[] = {
  { L"wait",      0, L"timeout caption class text", L"include-disabled", WaitStep },
  { L"wait-gone", 0, L"timeout",                    L"",                 WaitGoneStep },
  { L"dump",      0, L"",                           L"",                 DumpStep },
  { L"click",     1, L"",                           L"",                 ClickStep },
  { L"list",      0, L"",                           L"",                 ListStep },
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
bool RunSteps(const std::vector<Step> &steps, DriverState &state)
{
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
