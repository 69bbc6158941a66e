// Process, module, folder and memory calls of the native build.
//
// There is no shell library, no cursor and no common-controls library on
// this side: those calls succeed as no-ops or report "not available".
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/posix/posix_layer.h"
#include "platform/shell_paths.h"
#include "platform/win32_api.h"

static char modulePathOverride[4096];

void SetModulePathForTesting(const char* posixPath) {
    strncpy(modulePathOverride, posixPath ? posixPath : "", sizeof modulePathOverride - 1);
}

static DWORD CopyOut(const char* text, char* buffer, DWORD size) {
    size_t length = strlen(text);
    if (size == 0) return 0;
    if (length >= size) {
        memcpy(buffer, text, size - 1);
        buffer[size - 1] = 0;
        return size;
    }
    memcpy(buffer, text, length + 1);
    return (DWORD)length;
}

extern "C" DWORD GetModuleFileNameA(HMODULE, char* buffer, DWORD size) {
    char posix[4096];
    if (modulePathOverride[0]) {
        strcpy(posix, modulePathOverride);
    } else {
        ssize_t n = readlink("/proc/self/exe", posix, sizeof posix - 1);
        if (n <= 0) return 0;
        posix[n] = 0;
    }
    char windows[4096];
    ToWindowsPath(posix, windows, sizeof windows);
    return CopyOut(windows, buffer, size);
}

extern "C" HMODULE GetModuleHandleA(const char*) { return nullptr; }

extern "C" DWORD GetCurrentDirectoryA(DWORD size, char* buffer) {
    char posix[4096];
    if (!getcwd(posix, sizeof posix)) return 0;
    char windows[4096];
    ToWindowsPath(posix, windows, sizeof windows);
    size_t length = strlen(windows);
    if (length + 1 > size) return (DWORD)(length + 1);
    memcpy(buffer, windows, length + 1);
    return (DWORD)length;
}

// The first change of folder is start-up moving to the program's folder:
// the shell's folder is kept first, for the folders the user gives.
extern "C" BOOL SetCurrentDirectoryA(const char* path) {
    RememberShellFolder();
    char posix[4096];
    return ToPosixPath(path, posix, sizeof posix) && chdir(posix) == 0;
}

extern "C" char* GetCommandLineA(void) { return (char*)""; }
extern "C" void ExitProcess(UINT code) { exit((int)code); }

extern "C" UINT SetErrorMode(UINT) { return 0; }

// Reported as a current Windows version (10.0).
extern "C" DWORD GetVersion(void) { return 0x0000000A; }

extern "C" HMODULE LoadLibraryA(const char*) { return nullptr; }
extern "C" FARPROC GetProcAddress(HMODULE, const char*) { return nullptr; }
extern "C" BOOL FreeLibrary(HMODULE) { return 1; }
// No system folder of libraries: nothing loads from one.
extern "C" UINT GetSystemDirectoryA(char*, UINT) { return 0; }
extern "C" HCURSOR LoadCursorA(HINSTANCE, const char*) { return nullptr; }
extern "C" HCURSOR SetCursor(HCURSOR) { return nullptr; }

// Memory: movable blocks are plain blocks whose handle is their address.
static void* Allocate(UINT flags, size_t bytes, UINT zeroFlag) {
    return (flags & zeroFlag) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
}

extern "C" HGLOBAL GlobalAlloc(UINT flags, size_t bytes) { return Allocate(flags, bytes, GMEM_ZEROINIT); }
extern "C" HGLOBAL GlobalFree(HGLOBAL block) {
    free(block);
    return nullptr;
}
extern "C" void* GlobalLock(HGLOBAL block) { return block; }
extern "C" BOOL GlobalUnlock(HGLOBAL) { return 0; }
extern "C" HLOCAL LocalAlloc(UINT flags, size_t bytes) { return Allocate(flags, bytes, LMEM_ZEROINIT); }
extern "C" HLOCAL LocalFree(HLOCAL block) {
    free(block);
    return nullptr;
}
