/* recorder: stands in for the program an installer runs after unzipping.
   It appends to the file that the RECORD environment variable names where it
   ran ("cwd="), its command line as it received it ("line="), each argument
   ("arg="), and the names in its current folder ("has="), one per line in
   UTF-8.  With PAUSE set it then sleeps that many milliseconds; with HOLD
   set it leaves a copy of itself behind that holds the file held.txt of
   its folder open, unshared, for that many milliseconds.  With CHECK set
   to a folder, it opens each file there unshared, which fails while anyone
   else holds it open, and records "busy=NAME" or "file=NAME SIZE SECONDS"
   (its last-write time, in seconds since 1970).  It exits with the number
   its first argument spells, or 0.                                        */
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

/* The copy left behind: "recorder.exe hold MS".  */
static int hold(const wchar_t *milliseconds)
{
  HANDLE held = CreateFileW(L"held.txt", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  Sleep((DWORD)_wtoi(milliseconds));
  CloseHandle(held);
  return 0;
}

static void leave_holder(const wchar_t *milliseconds)
{
  wchar_t self[MAX_PATH], line[MAX_PATH + 64];
  GetModuleFileNameW(NULL, self, MAX_PATH);
  swprintf(line, MAX_PATH + 64, L"\"%ls\" hold %ls", self, milliseconds);
  STARTUPINFOW startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (CreateProcessW(self, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    Sleep(500);  /* until the copy has the file open */
  }
}

static void check_closed(FILE *out, const wchar_t *folder)
{
  wchar_t pattern[MAX_PATH], path[MAX_PATH], line[MAX_PATH + 64];
  swprintf(pattern, MAX_PATH, L"%ls\\*", folder);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE)
    return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      continue;
    swprintf(path, MAX_PATH, L"%ls\\%ls", folder, found.cFileName);
    HANDLE file = CreateFileW(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
      put(out, "busy", found.cFileName);
      continue;
    }
    FILETIME written;
    GetFileTime(file, NULL, NULL, &written);
    ULONGLONG ticks = ((ULONGLONG)written.dwHighDateTime << 32) | written.dwLowDateTime;
    swprintf(line, MAX_PATH + 64, L"%ls %lu %llu", found.cFileName, GetFileSize(file, NULL),
             ticks / 10000000 - 11644473600ULL);
    put(out, "file", line);
    CloseHandle(file);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

int main(void)
{
  int argc = 0;
  wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc > 2 && !wcscmp(argv[1], L"hold"))
    return hold(argv[2]);
  wchar_t record[MAX_PATH], pause[32], cwd[MAX_PATH], held[32];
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
  wchar_t check[MAX_PATH];
  if (GetEnvironmentVariableW(L"CHECK", check, MAX_PATH))
    check_closed(out, check);
  fclose(out);
  if (GetEnvironmentVariableW(L"HOLD", held, 32))
    leave_holder(held);
  if (GetEnvironmentVariableW(L"PAUSE", pause, 32))
    Sleep((DWORD)_wtoi(pause));
  return argc > 1 ? _wtoi(argv[1]) : 0;
}
