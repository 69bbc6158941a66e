// The output of the program that started the self-extractor (see
// platform/system_text.h). The stub is a windowed program: the system
// gives it no console, and a console program's caller does not wait for
// it unless told to (a script does; "start /wait" does).
#include "platform/system_text.h"
#include "platform/system_libraries.h"
#include "platform/win32/wide_text.h"

static HANDLE callersOutput;
static bool toConsole;

bool FindCallersOutput() {
    callersOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD type = GetFileType(callersOutput);  // none: FILE_TYPE_UNKNOWN
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) return true;
    // The caller's console, attached unless the system attached it already
    // (Wine does, for a program started from a console). AttachConsole came
    // with Windows XP: it is looked up, so that the stub still starts where
    // it is missing. Only a program on a console opens CONOUT$.
    typedef BOOL(WINAPI * AttachFunction)(DWORD);
    auto attach = (AttachFunction)(void*)KernelFunction("AttachConsole");
    if (attach) attach(ATTACH_PARENT_PROCESS);
    callersOutput = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    toConsole = true;
    return callersOutput != INVALID_HANDLE_VALUE;
}

// A file or a pipe takes the bytes through _lwrite, which the stub imports
// for its output files already (the texts here are never empty: _lwrite of
// nothing would cut a file).
void WriteCallersOutput(const char* text) {
    if (!toConsole) {
        _lwrite((HFILE)(LONG_PTR)callersOutput, text, lstrlenA(text));
        return;
    }
    DWORD written;
    const WCHAR* wide = Wide(text);
    WriteConsoleW(callersOutput, wide, lstrlenW(wide), &written, nullptr);
}
