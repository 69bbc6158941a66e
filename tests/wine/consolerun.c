/* consolerun: a console program that starts another program on its own
   console and, once that has ended, writes what the console shows, as the
   self-extractor's "/list" typed at a prompt would leave it.

     consolerun OUTPUT PROGRAM [ARGUMENTS...]

   It makes a console of its own, starts PROGRAM with nothing but that
   console (no standard handles handed on), waits for it, and writes the
   console's lines up to the cursor to OUTPUT in UTF-8, trailing blanks
   removed, each ended by "\n".  It exits with PROGRAM's exit code, or 255
   when something of its own failed.                                      */
#include <windows.h>
#include <stdlib.h>
#include <wchar.h>

static wchar_t line[32768];

int wmain(int argc, wchar_t **argv)
{
  if (argc < 3)
    return 255;
  /* The command line: the program, quoted, and its arguments as they are
     (a switch is written without quotes).  */
  wcscat(line, L"\"");
  wcscat(line, argv[2]);
  wcscat(line, L"\"");
  for (int i = 3; i < argc; i++) {
    wcscat(line, L" ");
    wcscat(line, argv[i]);
  }
  FreeConsole();
  if (!AllocConsole())
    return 255;
  STARTUPINFOW start;
  ZeroMemory(&start, sizeof start);
  start.cb = sizeof start;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &start, &process))
    return 255;
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 255;
  GetExitCodeProcess(process.hProcess, &code);

  HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              NULL, OPEN_EXISTING, 0, NULL);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info))
    return 255;
  HANDLE out = CreateFileW(argv[1], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (out == INVALID_HANDLE_VALUE)
    return 255;
  int width = info.dwSize.X;
  wchar_t *row = malloc((width + 1) * sizeof *row);
  char *utf8 = malloc(3 * width + 2);
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; y++) {
    DWORD got = 0;
    COORD at = {0, y};
    ReadConsoleOutputCharacterW(screen, row, width, at, &got);
    while (got > 0 && row[got - 1] == L' ')
      got--;
    int size = got ? WideCharToMultiByte(CP_UTF8, 0, row, got, utf8, 3 * width, NULL, NULL) : 0;
    utf8[size++] = '\n';
    DWORD written;
    WriteFile(out, utf8, size, &written, NULL);
  }
  CloseHandle(out);
  return code;
}
