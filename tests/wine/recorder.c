/* recorder: stands in for the program an installer runs after unzipping.
   It appends to the file that the RECORD environment variable names where it
   ran ("cwd="), its command line as it received it ("line="), each argument
   ("arg="), and the names in its current folder ("has="), one per line in
   UTF-8.  With PAUSE set it then sleeps that many milliseconds.  It exits
   with the number its first argument spells, or 0.                        */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void put(FILE *out, const char *key, const wchar_t *text)
{
  char utf8[4096];
  if (!WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL))
    strcpy(utf8, "?");
  fprintf(out, "%s=%s\n", key, utf8);
}

int main(void)
{
  int argc = 0;
  wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  wchar_t record[MAX_PATH], pause[32], cwd[MAX_PATH];
  if (!GetEnvironmentVariableW(L"RECORD", record, MAX_PATH))
    return 100;
  FILE *out = _wfopen(record, L"ab");
  if (!out)
    return 101;
  GetCurrentDirectoryW(MAX_PATH, cwd);
  put(out, "cwd", cwd);
  put(out, "line", GetCommandLineW());
  for (int i = 1; i < argc; i++)
    put(out, "arg", argv[i]);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(L"*", &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (wcscmp(found.cFileName, L".") && wcscmp(found.cFileName, L".."))
        put(out, "has", found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  fclose(out);
  if (GetEnvironmentVariableW(L"PAUSE", pause, 32))
    Sleep((DWORD)_wtoi(pause));
  return argc > 1 ? _wtoi(argv[1]) : 0;
}
