// The system's text calls in UTF-8, for the native build: the POSIX layer
// takes and gives UTF-8 as it is (see platform/system_text.h).
#include "platform/system_text.h"

#include <stdio.h>
#include <string.h>

#include "platform/posix/posix_layer.h"
#include "platform/shell_paths.h"

HFILE OpenFileUtf8(const char* path, int mode) { return _lopen(path, mode); }
HFILE AppendFileUtf8(const char* path) { return AppendToFile(path); }
const char kLineEnd[] = "\n";
const char* PathsAsShown(const char* text) {
    static char shown[70000];
    ShowPathsInText(text, shown, sizeof shown);
    return shown;
}
const bool kRefuseUnknownSwitches = true;
HFILE CreateNewFileUtf8(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    return (HFILE)(INT_PTR)file;
}
HFILE CreateReplacementFileUtf8(const char* path, const char* replaced) {
    HFILE file = CreateNewFileUtf8(path);
    if (file != HFILE_ERROR) TakeModeOfReplacedFile(file, replaced);
    return file;
}
BOOL ReplaceFileUtf8(const char* from, const char* to) { return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING); }
BOOL DeleteFileUtf8(const char* path) { return DeleteFileA(path); }
DWORD FileAttributesUtf8(const char* path) { return GetFileAttributesA(path); }
BOOL CreateFolderUtf8(const char* path) { return CreateDirectoryA(path, nullptr); }
BOOL SetCurrentFolderUtf8(const char* path) { return SetCurrentDirectoryA(path); }
DWORD GetCurrentFolderUtf8(char* buffer, DWORD size) {
    DWORD n = GetCurrentDirectoryA(size, buffer);
    return n < size ? n : 0;
}
DWORD GetModulePathUtf8(char* buffer, DWORD size) {
    DWORD n = GetModuleFileNameA(nullptr, buffer, size);
    return n < size ? n : 0;
}
DWORD GetEnvironmentUtf8(const char* name, char* buffer, DWORD size) {
    DWORD n = GetEnvironmentVariableA(name, buffer, size);
    return n < size ? n : 0;
}
DWORD FullPathUtf8(const char* path, char* buffer, DWORD size) {
    return ShellPathToWindows(path, buffer, size) ? (DWORD)strlen(buffer) : 0;
}
UINT GetWindowsFolderUtf8(char* buffer, UINT size) {
    UINT n = GetWindowsDirectoryA(buffer, size);
    return n < size ? n : 0;
}
bool GetLongNameUtf8(const char* path, char* name, unsigned size) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    if (strlen(found.cFileName) >= size) return false;
    strcpy(name, found.cFileName);
    return true;
}
char* GetCommandLineUtf8() { return GetCommandLineA(); }
int MessageBoxUtf8(HWND owner, const char* text, const char* caption, UINT type) {
    return MessageBoxA(owner, text, caption, type);
}

// The POSIX layer takes UTF-8 through its ANSI calls.
bool SystemTakesWideText() { return false; }
// ...and names files in UTF-8, as they are.
bool AnsiSpellingUtf8(const char*, char*, unsigned) { return false; }
