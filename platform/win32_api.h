// The platform interface of the self-extractor core.
//
// The core speaks to its platform through the ANSI entry points of the Win32
// API, under their Win32 names. In the Windows build this header is the
// system's own: the calls bind straight to the system DLLs, with no wrappers.
// In the native build it declares the subset the core uses, with types of
// our own, and platform/posix/ implements those functions on top of POSIX.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#define SFX_STDCALL __attribute__((stdcall))

// The functions the stub calls from many places are called through one jump
// each (the import library's) rather than indirectly through the import
// address at every call: a direct call is a byte shorter and needs no
// relocation, which pays from three calls on. Declaring them again without
// the import attribute is what does it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
extern "C" {
int WINAPIV wsprintfA(LPSTR out, LPCSTR format, ...);
int WINAPI lstrlenA(LPCSTR text);
LPSTR WINAPI lstrcpyA(LPSTR to, LPCSTR from);
LPSTR WINAPI lstrcatA(LPSTR to, LPCSTR from);
HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL WINAPI GlobalFree(HGLOBAL block);
HLOCAL WINAPI LocalFree(HLOCAL block);
UINT WINAPI _lread(HFILE file, LPVOID to, UINT bytes);
LONG WINAPI _llseek(HFILE file, LONG offset, int origin);
HFILE WINAPI _lclose(HFILE file);
FARPROC WINAPI GetProcAddress(HMODULE library, LPCSTR name);
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
HWND WINAPI GetDlgItem(HWND dialog, int item);
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
BOOL WINAPI InvalidateRect(HWND window, const RECT* area, BOOL erase);
BOOL WINAPI UpdateWindow(HWND window);
LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int WINAPI lstrlenW(LPCWSTR text);
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH from, int fromLength, LPWSTR to, int toLength);
LPSTR WINAPI lstrcpynA(LPSTR to, LPCSTR from, int room);
BOOL WINAPI FindClose(HANDLE search);
HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
}
#pragma GCC diagnostic pop

#else

#define SFX_STDCALL
#define SFX_WINAPI
#define SFX_WINAPIV

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint16_t WCHAR;  // a UTF-16 code unit
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef uintptr_t UINT_PTR;
typedef uintptr_t DWORD_PTR;
typedef intptr_t LONG_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef LONG_PTR INT_PTR;
typedef int HFILE;
typedef void* HANDLE;
typedef void* HGLOBAL;
typedef void* HLOCAL;
typedef struct SfxWindow* HWND;
typedef struct SfxInstance* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct SfxCursor* HCURSOR;
typedef INT_PTR(SFX_STDCALL* FARPROC)();

#define HFILE_ERROR (-1)
#define OF_READ 0x0000
#define OF_SHARE_DENY_WRITE 0x0020
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOOPENFILEERRORBOX 0x8000

#define MB_OK 0x0
#define MB_OKCANCEL 0x1
#define MB_ABORTRETRYIGNORE 0x2
#define MB_YESNOCANCEL 0x3
#define MB_YESNO 0x4
#define MB_RETRYCANCEL 0x5
#define MB_ICONERROR 0x10
#define MB_ICONQUESTION 0x20
#define MB_ICONEXCLAMATION 0x30
#define MB_DEFBUTTON2 0x100
#define MB_DEFBUTTON3 0x200
#define MB_TASKMODAL 0x2000

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

#define MAKEINTRESOURCEA(id) ((const char*)(UINT_PTR)(id))
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_WAIT MAKEINTRESOURCEA(32514)

#define MAX_PATH 260

#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3

#define FILE_ATTRIBUTE_DIRECTORY 0x10

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x8
#define WC_NO_BEST_FIT_CHARS 0x400
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define ERROR_CANCELLED 1223

#pragma pack(push, 4)
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[MAX_PATH];
    char cAlternateFileName[14];
};
#pragma pack(pop)

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1
#define FILE_SHARE_WRITE 0x2
#define CREATE_NEW 1
#define FILE_ATTRIBUTE_NORMAL 0x80
#define MOVEFILE_REPLACE_EXISTING 0x1

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0
typedef DWORD(SFX_STDCALL* LPTHREAD_START_ROUTINE)(void* parameter);

extern "C" {

// Files, with the unbuffered calls of the 16-bit heritage.
SFX_WINAPI HFILE _lopen(const char* path, int mode);
SFX_WINAPI UINT _lread(HFILE file, void* buffer, UINT count);
SFX_WINAPI UINT _lwrite(HFILE file, const char* buffer, UINT count);
SFX_WINAPI LONG _llseek(HFILE file, LONG offset, int origin);
SFX_WINAPI HFILE _lclose(HFILE file);
// Only as the exclusive creation of a new file (CREATE_NEW).
SFX_WINAPI HANDLE CreateFileA(const char* path, DWORD access, DWORD share, void* security, DWORD disposition,
                              DWORD attributes, HANDLE templateFile);
SFX_WINAPI BOOL MoveFileExA(const char* from, const char* to, DWORD flags);
SFX_WINAPI BOOL DeleteFileA(const char* path);
SFX_WINAPI HANDLE FindFirstFileA(const char* path, WIN32_FIND_DATAA* data);
SFX_WINAPI BOOL FindClose(HANDLE find);
SFX_WINAPI DWORD GetFileAttributesA(const char* path);
SFX_WINAPI BOOL CreateDirectoryA(const char* path, void* security);
SFX_WINAPI BOOL SetFileTime(HANDLE file, const FILETIME* created, const FILETIME* accessed,
                            const FILETIME* written);
SFX_WINAPI BOOL DosDateTimeToFileTime(WORD date, WORD time, FILETIME* fileTime);
SFX_WINAPI BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);

// Threads, and events to wake them (waits are only on events).
SFX_WINAPI HANDLE CreateThread(void* security, size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                               DWORD flags, DWORD* threadId);
SFX_WINAPI HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, const char* name);
SFX_WINAPI BOOL SetEvent(HANDLE event);
SFX_WINAPI DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
// The processors the process may run on, a bit each (the handle: only the
// process's own, (HANDLE)-1).
SFX_WINAPI BOOL GetProcessAffinityMask(HANDLE process, DWORD_PTR* processMask, DWORD_PTR* systemMask);

// Drives and volumes.
SFX_WINAPI UINT GetDriveTypeA(const char* root);
SFX_WINAPI BOOL GetVolumeInformationA(const char* root, char* label, DWORD labelSize,
                                      DWORD* serial, DWORD* maxComponent, DWORD* flags,
                                      char* fileSystem, DWORD fileSystemSize);

// Folders, environment, module and process.
SFX_WINAPI DWORD GetCurrentDirectoryA(DWORD size, char* buffer);
SFX_WINAPI BOOL SetCurrentDirectoryA(const char* path);
SFX_WINAPI UINT GetWindowsDirectoryA(char* buffer, UINT size);
SFX_WINAPI UINT GetSystemDirectoryA(char* buffer, UINT size);
SFX_WINAPI DWORD GetEnvironmentVariableA(const char* name, char* buffer, DWORD size);
SFX_WINAPI DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);
SFX_WINAPI HMODULE GetModuleHandleA(const char* name);
SFX_WINAPI char* GetCommandLineA(void);
[[noreturn]] SFX_WINAPI void ExitProcess(UINT code);
SFX_WINAPI UINT SetErrorMode(UINT mode);
SFX_WINAPI DWORD GetVersion(void);
SFX_WINAPI HMODULE LoadLibraryA(const char* name);
SFX_WINAPI FARPROC GetProcAddress(HMODULE module, const char* name);
SFX_WINAPI BOOL FreeLibrary(HMODULE module);

// Memory.
SFX_WINAPI HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
SFX_WINAPI HGLOBAL GlobalFree(HGLOBAL block);
SFX_WINAPI void* GlobalLock(HGLOBAL block);
SFX_WINAPI BOOL GlobalUnlock(HGLOBAL block);
SFX_WINAPI HLOCAL LocalAlloc(UINT flags, size_t bytes);
SFX_WINAPI HLOCAL LocalFree(HLOCAL block);

// Strings of the ANSI code page.
SFX_WINAPI char* lstrcpyA(char* to, const char* from);
SFX_WINAPI char* lstrcpynA(char* to, const char* from, int size);
SFX_WINAPI char* lstrcatA(char* to, const char* from);
SFX_WINAPI int lstrlenA(const char* text);
SFX_WINAPI int lstrcmpiA(const char* a, const char* b);
SFX_WINAPI int MultiByteToWideChar(UINT codePage, DWORD flags, const char* from, int fromLength, WCHAR* to,
                                   int toLength);
SFX_WINAPI int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* from, int fromLength, char* to,
                                   int toLength, const char* defaultChar, BOOL* usedDefault);
SFX_WINAPIV int wsprintfA(char* buffer, const char* format, ...);

// User interface.
SFX_WINAPI int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);
SFX_WINAPI HCURSOR LoadCursorA(HINSTANCE instance, const char* name);
SFX_WINAPI HCURSOR SetCursor(HCURSOR cursor);
}

#endif  // the native declarations
