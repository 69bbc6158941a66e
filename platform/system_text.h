// The system's calls that take or give text, in the program's UTF-8.
//
// In the Windows build they are the wide ("W") calls, with the text
// converted to UTF-16 and back; nothing is ever converted to the ANSI code
// page on the way, so no character is mapped to a look-alike separator or
// dot. On Windows 95 and 98, which lack most wide calls, files and folders
// fall back to the ANSI calls, and a name the ANSI code page cannot spell
// exactly is reported as one that cannot be created. In the native build
// the POSIX layer takes and gives UTF-8 as it is.
#pragma once

#include "platform/win32_api.h"

HFILE OpenFileUtf8(const char* path, int mode);
// Creates the file only if there is none of that name yet (nor a link).
HFILE CreateNewFileUtf8(const char* path);
// Creates, exclusively, the temporary file at `path` that is to replace
// `replaced` once complete. Natively it takes, when the entry records no
// mode, the permissions of the file it replaces, as rewriting that file in
// place would keep them: decided here, while the entry is the current one,
// since the rename may come later.
#if defined(_WIN32)
inline HFILE CreateReplacementFileUtf8(const char* path, const char*) { return CreateNewFileUtf8(path); }
#else
HFILE CreateReplacementFileUtf8(const char* path, const char* replaced);
#endif
// Gives the closed file `from` the name `to` in the same folder, in place
// of the file that has it, if any.
BOOL ReplaceFileUtf8(const char* from, const char* to);
BOOL DeleteFileUtf8(const char* path);
// Opens the file for writing at its end, creating it when there is none.
HFILE AppendFileUtf8(const char* path);
// Whether an unknown switch ends the program (the console) or is passed
// over (Windows, as it always was).
extern const bool kRefuseUnknownSwitches;
// `text` with its paths as the user knows them: on the console in POSIX
// form; on Windows as they are.
const char* PathsAsShown(const char* text);
// The line end of text files on this system.
extern const char kLineEnd[];

DWORD FileAttributesUtf8(const char* path);
BOOL CreateFolderUtf8(const char* path);
BOOL SetCurrentFolderUtf8(const char* path);
DWORD GetCurrentFolderUtf8(char* buffer, DWORD size);
DWORD GetModulePathUtf8(char* buffer, DWORD size);
DWORD GetEnvironmentUtf8(const char* name, char* buffer, DWORD size);
// `path` made absolute from the current folder (natively, from the shell's,
// "~" expanded); its length, 0 when it does not fit.
DWORD FullPathUtf8(const char* path, char* buffer, DWORD size);
UINT GetWindowsFolderUtf8(char* buffer, UINT size);

// The last component of `path` as the file system spells it (its long
// form); false when the search finds nothing.
bool GetLongNameUtf8(const char* path, char* name, unsigned size);

// The process's command line.
char* GetCommandLineUtf8();

int MessageBoxUtf8(HWND owner, const char* text, const char* caption, UINT type);

// Windows NT and its successors take wide text; Windows 95 and 98 ANSI.
bool SystemTakesWideText();

// Windows build only, for the hand-over to the full archiver: the default
// value of the registry key HKEY_CLASSES_ROOT\`key` (false when there is
// none, or it is empty or does not fit); and starting a command line, a
// program and its arguments, without waiting for it (false when it could
// not be started; on Windows 95 and 98 also when the ANSI code page cannot
// spell it exactly).
bool GetClassesRootValueUtf8(const char* key, char* buffer, unsigned size);
bool StartCommandLineUtf8(const char* commandLine);
// Windows build only, for /list, /? and --version typed in a console or a
// script: finds where the caller reads this program's output, the standard
// output when it goes to a file or pipe, else the console of the program
// that started this one, attached; false when there is neither (started
// from the desktop). Then writes UTF-8 text there: as it is to a file or
// pipe, in UTF-16 to a console.
bool FindCallersOutput();
void WriteCallersOutput(const char* text);
// Where names reach the file system in the ANSI code page (Windows 95 and
// 98): the name as the code page spells it, back in UTF-8 in `out` (`size`
// bytes), with the look-alikes the system puts in for characters the code
// page lacks (U+FF0F becomes "/", U+FF0E "."). False where names go to the
// system as they are, or when the spelling does not fit; the file calls
// take a name only when this spelling is the name itself.
bool AnsiSpellingUtf8(const char* name, char* out, unsigned size);

// Texts of windows and dialog items. On Windows 95 and 98 a character the
// ANSI code page lacks shows as the code page's nearest one: these texts
// are only shown, never used as names.
void SetWindowTextUtf8(HWND window, const char* text);
void SetItemTextUtf8(HWND dialog, int item, const char* text);
// False when the item's text does not fit `size` bytes of UTF-8.
bool GetItemTextUtf8(HWND dialog, int item, char* buffer, unsigned size);
