/* argdump: a stand-in for the full archiver that the self-extractor starts.
   It writes its own command line, exactly as it received it (the wide one,
   in UTF-8), to a file named like the program with ".cmdline" appended, and
   exits.  The file is written under another name first and then renamed,
   so that a test that sees it sees all of it.                              */
#include <windows.h>
#include <string.h>
#include <wchar.h>

/* Each UTF-16 unit of a command line takes at most three bytes.  */
static char line[3 * 32768];

int main(void)
{
  wchar_t path[MAX_PATH + 16], partial[MAX_PATH + 16];
  DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return 1;
  wcscpy(path + length, L".cmdline");
  wcscpy(partial, path);
  wcscat(partial, L".part");
  int size = WideCharToMultiByte(CP_UTF8, 0, GetCommandLineW(), -1, line, sizeof line, NULL, NULL);
  if (size == 0)
    return 1;
  HANDLE file = CreateFileW(partial, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return 1;
  DWORD written = 0;
  BOOL done = WriteFile(file, line, (DWORD)size - 1, &written, NULL);
  CloseHandle(file);
  return done && MoveFileExW(partial, path, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
