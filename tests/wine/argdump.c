/* argdump: a stand-in for the full archiver that the self-extractor starts.
   It writes its own command line, exactly as it received it, to a file named
   like the program with ".cmdline" appended, and exits.  The file is written
   under another name first and then renamed, so that a test that sees it
   sees all of it.                                                           */
#include <windows.h>
#include <string.h>

int main(void)
{
  char path[MAX_PATH + 16], partial[MAX_PATH + 16];
  DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return 1;
  strcpy(path + length, ".cmdline");
  strcpy(partial, path);
  strcat(partial, ".part");
  HANDLE file = CreateFileA(partial, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return 1;
  const char *line = GetCommandLineA();
  DWORD written = 0;
  BOOL done = WriteFile(file, line, (DWORD)strlen(line), &written, NULL);
  CloseHandle(file);
  return done && MoveFileExA(partial, path, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
