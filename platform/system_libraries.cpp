// Libraries the stub loads at run time. Its import table names only
// kernel32, user32, gdi32 and advapi32, which Windows always takes from its
// known-DLL list; everything else is loaded here, from the system folder or
// through the side-by-side assembly that the manifest names, never from the
// executable's folder.
#include "platform/system_libraries.h"

const char kShellLibrary[] = "shell32.dll";
static const char kCommonControlsLibrary[] = "comctl32.dll";
static const char kSetDefaultDllDirectories[] = "SetDefaultDllDirectories";
static const char kInitCommonControls[] = "InitCommonControls";

enum : DWORD { SEARCH_SYSTEM_FOLDER_ONLY = 0x800 };  // LOAD_LIBRARY_SEARCH_SYSTEM32

typedef BOOL(SFX_STDCALL* SetDefaultDllDirectoriesCall)(DWORD);
typedef void(SFX_STDCALL* InitCommonControlsCall)(void);

FARPROC KernelFunction(const char* name) {
    // A literal, not an array: X86Features names the library too, and the
    // linker keeps one copy.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel ? GetProcAddress(kernel, name) : nullptr;
}

void RestrictLibrarySearch() {
    auto restrict = (SetDefaultDllDirectoriesCall)(void*)KernelFunction(kSetDefaultDllDirectories);
    if (restrict) restrict(SEARCH_SYSTEM_FOLDER_ONLY);
}

HMODULE LoadSystemLibrary(const char* name) {
    char path[MAX_PATH + 16];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    if (path[length - 1] != '\\') lstrcatA(path, "\\");
    lstrcatA(path, name);
    return LoadLibraryA(path);
}

void InitialiseCommonControls() {
    // By name: the manifest redirects the name to the common controls of
    // version 6 in the system's side-by-side store; a full path would not.
    HMODULE controls = LoadLibraryA(kCommonControlsLibrary);
    if (!controls) return;
    auto initialise = (InitCommonControlsCall)(void*)GetProcAddress(controls, kInitCommonControls);
    if (initialise) initialise();
    // The library stays loaded: the dialog's controls live in it.
}
