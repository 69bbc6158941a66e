// uiwatch.dll: records every text set into a window of a program under test.
//
// uidriver's "watch" step installs CallWndRetHook on a thread of the program;
// Wine then loads this library into that program.  After each WM_SETTEXT the
// thread's windows handle, the window's new text is appended as a record
//   settext hwnd=0x.. id=N class=C text=T
// to the file that the program's UIWATCH_LOG environment variable names.
// This catches texts that live too briefly for a test to read them from
// outside: a status line set just before its dialog closes, the text of each
// message box the thread shows.
#include <windows.h>

#include <string>

#include "uirecord.h"

namespace {

HANDLE gLog = INVALID_HANDLE_VALUE;

std::wstring WindowText(HWND window)
{
  int length = GetWindowTextLengthW(window);
  std::wstring text(length + 1, L'\0');
  int copied = GetWindowTextW(window, &text[0], length + 1);
  text.resize(copied > 0 ? copied : 0);
  return text;
}

void RecordText(HWND window)
{
  wchar_t name[256];
  int length = GetClassNameW(window, name, 256);
  uirecord::Record record("settext");
  record.AddNumber("hwnd", (unsigned long)(ULONG_PTR)window, true)
      .AddNumber("id", (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) ? GetDlgCtrlID(window) & 0xFFFF : 0)
      .Add("class", std::wstring(name, length > 0 ? length : 0))
      .Add("text", WindowText(window));
  std::string line = record.Line() + "\n";
  DWORD written = 0;
  WriteFile(gLog, line.data(), (DWORD)line.size(), &written, nullptr);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK CallWndRetHook(int code, WPARAM wParam, LPARAM lParam)
{
  const CWPRETSTRUCT *message = (const CWPRETSTRUCT *)lParam;
  if (code == HC_ACTION && gLog != INVALID_HANDLE_VALUE && message->message == WM_SETTEXT && message->lResult)
    RecordText(message->hwnd);
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t path[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"UIWATCH_LOG", path, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
      gLog = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  } else if (reason == DLL_PROCESS_DETACH && gLog != INVALID_HANDLE_VALUE) {
    CloseHandle(gLog);
    gLog = INVALID_HANDLE_VALUE;
  }
  return TRUE;
}
