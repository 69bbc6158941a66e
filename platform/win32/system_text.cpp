// The system's text calls in UTF-8, for Windows (see platform/system_text.h).
#include "platform/system_text.h"
#include "platform/win32/wide_text.h"

#include "platform/unicode_text.h"

enum : unsigned {
    // The longest path the wide calls take, with room for the \\?\UNC form.
    WIDE_PATH_SIZE = 32768 + 8,
    ANSI_TEXT_SIZE = 2048,
    // From this length on a path takes the \\?\ form: CreateDirectoryW
    // refuses longer ones without it (room for a short name behind them).
    LONG_PATH_FROM = MAX_PATH - 12,
    // The longest value of an environment variable, with its NUL.
    ENVIRONMENT_VALUE_SIZE = 32767,
};

// Two conversion buffers, for the calls that take two texts. They lie in
// zero-initialised data: the pages a short text never reaches are never
// touched.
static WCHAR wideText[2][WIDE_PATH_SIZE];
// The long forms of up to two paths (WidePath).
static WCHAR fullText[2][WIDE_PATH_SIZE];
static char ansiText[ANSI_TEXT_SIZE];

// Asked of the system each time: the command line is read before start-up
// has taken the version.
static bool OnWindows9x() { return (GetVersion() & 0x80000000u) != 0; }

bool SystemTakesWideText() { return !OnWindows9x(); }

const WCHAR* Wide(const char* text, int slot) {
    Utf8ToWide(text, wideText[slot], WIDE_PATH_SIZE);
    return wideText[slot];
}

static const WCHAR kLongPathPrefix[] = L"\\\\?\\UNC";

// A path for the wide file calls: as it is while short; else made absolute
// (the system's own reading of it: "." taken out, separators all
// backslashes) and in the \\?\ form that lifts MAX_PATH, \\?\C:\... or
// \\?\UNC\server\share\....
static const WCHAR* WidePath(const char* path, int slot = 0) {
    const WCHAR* wide = Wide(path, slot);
    if (WideLength(path) < LONG_PATH_FROM) return wide;
    WCHAR* full = fullText[slot] + 8;
    DWORD n = GetFullPathNameW(wide, WIDE_PATH_SIZE - 8, full, nullptr);
    if (n == 0 || n >= WIDE_PATH_SIZE - 8) return wide;
    bool unc = full[0] == '\\' && full[1] == '\\';
    if (unc && (full[2] == '?' || full[2] == '.')) return full;  // in the device form already
    full -= unc ? 6 : 4;
    for (int i = unc ? 7 : 4; i--;) full[i] = kLongPathPrefix[i];
    return full;
}

// The code page's spelling of a UTF-8 text in ansiText, by the system's
// conversion, which puts a look-alike in for a character the code page
// lacks where it knows one (best fit: U+FF0F becomes "/") and the default
// character elsewhere. Its UTF-16 form is left in wideText[0].
static bool SpellInAnsi(const char* text) {
    return WideCharToMultiByte(CP_ACP, 0, Wide(text), -1, ansiText, sizeof ansiText, nullptr, nullptr) > 0;
}

// For Windows 95 and 98: the ANSI spelling of a UTF-8 text, or null unless
// it converts back to exactly the same text. Only a round trip tells a
// look-alike from the character itself: the system reports the default
// character, never a best fit, and ".." U+FF0F "x" spelled "../x" would
// name a file one folder up.
static const char* Ansi(const char* text) {
    if (!SpellInAnsi(text)) return nullptr;
    WCHAR* back = wideText[1];
    if (!MultiByteToWideChar(CP_ACP, 0, ansiText, -1, back, WIDE_PATH_SIZE)) return nullptr;
    const WCHAR* wide = wideText[0];
    for (int i = 0; wide[i] || back[i]; i++) {
        if (wide[i] != back[i]) return nullptr;
    }
    return ansiText;
}

// A text the system gave in UTF-16 (or, on Windows 95 and 98, ANSI) back
// to UTF-8; returns its length, 0 when it does not fit.
static DWORD FromWide(const WCHAR* text, char* buffer, DWORD size) {
    return WideToUtf8(text, buffer, size) ? (DWORD)lstrlenA(buffer) : 0;
}
static DWORD FromAnsi(const char* text, char* buffer, DWORD size) {
    return AnsiToUtf8Text(text, -1, buffer, size) ? (DWORD)lstrlenA(buffer) : 0;
}

bool AnsiSpellingUtf8(const char* name, char* out, unsigned size) {
    return OnWindows9x() && SpellInAnsi(name) && FromAnsi(ansiText, out, size) != 0;
}

static HFILE OpenWith(const char* path, DWORD access, DWORD share, DWORD disposition) {
    HANDLE file;
    if (OnWindows9x()) {
        const char* ansi = Ansi(path);
        if (!ansi) return HFILE_ERROR;
        file = CreateFileA(ansi, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    } else {
        file = CreateFileW(WidePath(path), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return (HFILE)(INT_PTR)file;
}

HFILE OpenFileUtf8(const char* path, int mode) {
    DWORD share = (mode & OF_SHARE_DENY_WRITE) ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    return OpenWith(path, GENERIC_READ, share, OPEN_EXISTING);
}

HFILE CreateNewFileUtf8(const char* path) {
    return OpenWith(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW);
}

HFILE AppendFileUtf8(const char* path) {
    return OpenWith(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
}

BOOL ReplaceFileUtf8(const char* from, const char* to) {
    if (!OnWindows9x()) return MoveFileExW(WidePath(from), WidePath(to, 1), MOVEFILE_REPLACE_EXISTING);
    // Windows 95 and 98 move no file onto another: the old one, if any,
    // goes first; one that cannot go makes the move fail.
    static char ansiFrom[ANSI_TEXT_SIZE];
    const char* ansi = Ansi(from);
    if (!ansi) return FALSE;
    lstrcpyA(ansiFrom, ansi);
    ansi = Ansi(to);
    if (!ansi) return FALSE;
    DeleteFileA(ansi);
    return MoveFileA(ansiFrom, ansi);
}

BOOL DeleteFileUtf8(const char* path) {
    if (!OnWindows9x()) return DeleteFileW(WidePath(path));
    const char* ansi = Ansi(path);
    return ansi && DeleteFileA(ansi);
}

const char kLineEnd[] = "\r\n";
const char* PathsAsShown(const char* text) { return text; }
const bool kRefuseUnknownSwitches = false;

DWORD FileAttributesUtf8(const char* path) {
    if (!OnWindows9x()) return GetFileAttributesW(WidePath(path));
    const char* ansi = Ansi(path);
    return ansi ? GetFileAttributesA(ansi) : INVALID_FILE_ATTRIBUTES;
}

BOOL CreateFolderUtf8(const char* path) {
    if (!OnWindows9x()) return CreateDirectoryW(WidePath(path), nullptr);
    const char* ansi = Ansi(path);
    return ansi && CreateDirectoryA(ansi, nullptr);
}

BOOL SetCurrentFolderUtf8(const char* path) {
    if (!OnWindows9x()) return SetCurrentDirectoryW(Wide(path));
    const char* ansi = Ansi(path);
    return ansi && SetCurrentDirectoryA(ansi);
}

// The text a call just left in ansiText (Windows 95 and 98) or wideText[0]
// (the others), `n` its length as the call reported it, in UTF-8; returns
// its length, 0 when the call failed or either buffer was too small.
static DWORD TextBack(DWORD n, char* buffer, DWORD size) {
    if (OnWindows9x()) return n && n < sizeof ansiText ? FromAnsi(ansiText, buffer, size) : 0;
    return n && n < WIDE_PATH_SIZE ? FromWide(wideText[0], buffer, size) : 0;
}

DWORD GetCurrentFolderUtf8(char* buffer, DWORD size) {
    DWORD n = OnWindows9x() ? GetCurrentDirectoryA(sizeof ansiText, ansiText)
                            : GetCurrentDirectoryW(WIDE_PATH_SIZE, wideText[0]);
    return TextBack(n, buffer, size);
}

DWORD GetModulePathUtf8(char* buffer, DWORD size) {
    DWORD n = OnWindows9x() ? GetModuleFileNameA(nullptr, ansiText, sizeof ansiText)
                            : GetModuleFileNameW(nullptr, wideText[0], WIDE_PATH_SIZE);
    return TextBack(n, buffer, size);
}

DWORD GetEnvironmentUtf8(const char* name, char* buffer, DWORD size) {
    // The system keeps a variable's length in 16 bits: a buffer said to be
    // longer than 32,767 units is taken for a tiny one (Wine), the value
    // left unwritten and only its length returned.
    DWORD n = OnWindows9x() ? GetEnvironmentVariableA(name, ansiText, sizeof ansiText)
                            : GetEnvironmentVariableW(Wide(name, 1), wideText[0], ENVIRONMENT_VALUE_SIZE);
    if (n >= ENVIRONMENT_VALUE_SIZE) return 0;
    return TextBack(n, buffer, size);
}

// Windows 95 and 98, whose GetFullPathNameW fails, keep the path as given.
DWORD FullPathUtf8(const char* path, char* buffer, DWORD size) {
    return TextBack(GetFullPathNameW(Wide(path, 1), WIDE_PATH_SIZE, wideText[0], nullptr), buffer, size);
}

UINT GetWindowsFolderUtf8(char* buffer, UINT size) {
    UINT n = OnWindows9x() ? GetWindowsDirectoryA(ansiText, sizeof ansiText)
                           : GetWindowsDirectoryW(wideText[0], WIDE_PATH_SIZE);
    return TextBack(n, buffer, size);
}

bool GetLongNameUtf8(const char* path, char* name, unsigned size) {
    // The two forms of the found data hold the name at the same place.
    union {
        WIN32_FIND_DATAA ansi;
        WIN32_FIND_DATAW wide;
    } found;
    HANDLE search = INVALID_HANDLE_VALUE;
    bool ansiCall = OnWindows9x();
    if (!ansiCall) {
        search = FindFirstFileW(Wide(path), &found.wide);
    } else if (const char* ansi = Ansi(path)) {
        search = FindFirstFileA(ansi, &found.ansi);
    }
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return (ansiCall ? FromAnsi(found.ansi.cFileName, name, size) : FromWide(found.wide.cFileName, name, size)) != 0;
}

char* GetCommandLineUtf8() {
    // Each UTF-16 unit (or ANSI byte) takes at most three bytes of UTF-8.
    static char* text;
    if (text) return text;
    bool ansiCall = OnWindows9x();
    const char* ansi = GetCommandLineA();
    const WCHAR* wide = GetCommandLineW();
    unsigned size = 3 * (unsigned)(ansiCall ? lstrlenA(ansi) : lstrlenW(wide)) + 1;
    text = (char*)GlobalAlloc(GPTR, size);
    if (text) {
        if (ansiCall) {
            AnsiToUtf8Text(ansi, -1, text, size);
        } else {
            WideToUtf8(wide, text, size);
        }
    }
    return text ? text : (char*)"";
}

int MessageBoxUtf8(HWND owner, const char* text, const char* caption, UINT type) {
    // Message texts can be longer than paths: converted on their own.
    static WCHAR wideMessage[2048];
    Utf8ToWide(text, wideMessage, 2048);
    return MessageBoxW(owner, wideMessage, Wide(caption, 1), type);
}

// An item's text on Windows 95 and 98: any ANSI spelling will do.
static const char* ShownAnsi(const char* text) {
    SpellInAnsi(text);
    return ansiText;
}

void SetWindowTextUtf8(HWND window, const char* text) {
    if (OnWindows9x()) {
        SetWindowTextA(window, ShownAnsi(text));
    } else {
        SetWindowTextW(window, Wide(text));
    }
}

void SetItemTextUtf8(HWND dialog, int item, const char* text) { SetWindowTextUtf8(GetDlgItem(dialog, item), text); }

bool GetItemTextUtf8(HWND dialog, int item, char* buffer, unsigned size) {
    if (OnWindows9x()) {
        GetDlgItemTextA(dialog, item, ansiText, sizeof ansiText);
        return FromAnsi(ansiText, buffer, size) != 0 || !ansiText[0];
    }
    GetDlgItemTextW(dialog, item, wideText[0], WIDE_PATH_SIZE);
    return FromWide(wideText[0], buffer, size) != 0 || !wideText[0][0];
}

bool GetClassesRootValueUtf8(const char* key, char* buffer, unsigned size) {
    // Room is left for a NUL that a value stored without one lacks.
    LONG result;
    if (OnWindows9x()) {
        LONG bytes = sizeof ansiText - 1;
        ansiText[bytes] = 0;
        result = RegQueryValueA(HKEY_CLASSES_ROOT, key, ansiText, &bytes);
    } else {
        LONG bytes = sizeof wideText[0] - sizeof(WCHAR);
        wideText[0][WIDE_PATH_SIZE - 1] = 0;
        result = RegQueryValueW(HKEY_CLASSES_ROOT, Wide(key, 1), wideText[0], &bytes);
    }
    return result == ERROR_SUCCESS && TextBack(1, buffer, size);
}

// WinExec returns a value above 31 when the program was started, and an
// error code (0 for lack of resources, 2 for a missing file, ...) otherwise.
enum : UINT { WINEXEC_LAST_ERROR = 31 };

bool StartCommandLineUtf8(const char* commandLine) {
    if (OnWindows9x()) {
        const char* ansi = Ansi(commandLine);
        return ansi && WinExec(ansi, SW_SHOWNORMAL) > WINEXEC_LAST_ERROR;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process;
    // The command line is the conversion buffer itself, which the call may
    // write to, as it wants.
    if (!CreateProcessW(nullptr, (WCHAR*)Wide(commandLine), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}
