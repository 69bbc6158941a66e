// The installer's program and its temporary folder, for Windows (see
// platform/programs.h). They use the wide calls only: Windows 95 and 98
// cannot run an installer's program.
#include "platform/programs.h"

#include "platform/system_text.h"
#include "platform/win32/wide_text.h"
#include "platform/system_libraries.h"
#include "platform/unicode_text.h"

// "\arcova-" and 16 hexadecimal digits, with the NUL.
enum : unsigned { TEMPORARY_FOLDER_NAME_SIZE = 25 };

// The longest path the system takes, with its \\?\ prefix and room for "\\*".
enum : unsigned { TREE_PATH_SIZE = 32768 + 8 };

// A folder under the user's temporary folder (the system's choice: TMP,
// TEMP, ...), named by 64 random bits from the system's random source
// (RtlGenRandom); where the system lacks it, from the processor's time
// stamp counter. The exclusive creation guards either way.
bool MakeTemporaryFolder(char* folder, unsigned size) {
    WCHAR temporary[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
    if (length == 0 || length > MAX_PATH) return false;
    if (temporary[length - 1] == '\\') temporary[length - 1] = 0;
    if (!WideToUtf8(temporary, folder, size) || (unsigned)lstrlenA(folder) + TEMPORARY_FOLDER_NAME_SIZE > size)
        return false;
    typedef BOOLEAN(WINAPI * RandomFunction)(void*, ULONG);
    ULARGE_INTEGER random;
    random.QuadPart = __builtin_ia32_rdtsc();
    HMODULE library = LoadSystemLibrary("advapi32.dll");
    auto fill = library ? (RandomFunction)(void*)GetProcAddress(library, "SystemFunction036") : nullptr;
    if (fill) fill(&random, sizeof random);
    wsprintfA(folder + lstrlenA(folder), "\\arcova-%08lx%08lx", random.HighPart, random.LowPart);
    return CreateFolderUtf8(folder);
}

// The walk keeps one path and one search record: each level of the tree
// costs only its frame, so a deep tree cannot exhaust the stack.
static WCHAR treePath[TREE_PATH_SIZE];
static WIN32_FIND_DATAW found;

// Removes everything in the folder treePath[0, length) holds, then the
// folder itself. A link is removed, never followed.
static bool RemoveBelow(unsigned length) {
    bool removed = true;
    lstrcpyW(treePath + length, L"\\*");
    HANDLE search = FindFirstFileW(treePath, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const WCHAR* name = found.cFileName;
            if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
            // A path the system listed fits: it holds no more than 32,767 units.
            lstrcpyW(treePath + length + 1, name);
            SetFileAttributesW(treePath, FILE_ATTRIBUTE_NORMAL);
            DWORD attributes = found.dwFileAttributes;
            if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY) {
                removed &= RemoveBelow((unsigned)lstrlenW(treePath));
            } else {
                auto remove = attributes & FILE_ATTRIBUTE_DIRECTORY ? RemoveDirectoryW : DeleteFileW;
                removed &= remove(treePath) != 0;
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    treePath[length] = 0;
    return RemoveDirectoryW(treePath) && removed;
}

bool RemoveFolderTree(const char* folder) {
    // The \\?\ form lifts MAX_PATH for what the program may have left deep down.
    lstrcpyW(treePath, L"\\\\?\\");
    WCHAR* path = treePath + (folder[1] == ':' ? 4 : 0);
    Utf8ToWide(folder, path, TREE_PATH_SIZE - 8);
    unsigned length = (unsigned)lstrlenW(treePath);
    if (length && treePath[length - 1] == '\\') length--;
    return RemoveBelow(length);
}

DWORD RunAndWait(const char* program, const char* parameters, DWORD* exitCode) {
    typedef BOOL(WINAPI * ExecuteFunction)(SHELLEXECUTEINFOW*);
    auto execute = (ExecuteFunction)(void*)GetProcAddress(LoadSystemLibrary(kShellLibrary), "ShellExecuteExW");
    if (!execute) return ERROR_CALL_NOT_IMPLEMENTED;
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    // No verb: the program's own manifest decides, and one that asks for
    // elevation gets the consent prompt.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.nShow = SW_SHOWNORMAL;
    info.lpFile = Wide(program);
    info.lpParameters = Wide(parameters, 1);
    if (!execute(&info)) return GetLastError();
    *exitCode = 0;
    if (info.hProcess) {
        WaitForSingleObject(info.hProcess, INFINITE);
        GetExitCodeProcess(info.hProcess, exitCode);
        CloseHandle(info.hProcess);
    }
    return 0;
}
