// Composing output paths, creating folders, the overwrite question and the
// default folder.
#include "output/output_paths.h"

#include "output/meter_position.h"
#include "core/name_block.h"
#include "core/name_messages.h"
#include "core/path_text.h"
#include "output/unsafe_names.h"
#include "platform/system_text.h"
#include "core/error_trap.h"
#include "core/message_table.h"
#include "core/shown_text.h"
#include "platform/unicode_text.h"

enum : int {
    MAX_COMPOSED_PATH = 32767,  // UTF-16 units, the most the system's wide calls take
    OVERWRITE_QUESTION_SIZE = MESSAGE_BUFFER_SIZE,
    CANDIDATE_SIZE = PATH_BUFFER_SIZE + 4,
};

static const char kTmp[] = "TMP";
static const char kTemp[] = "TEMP";

// ---------------------------------------------------------------------------
// Unsafe names

// Where the system takes names in the ANSI code page, a look-alike the code
// page lacks becomes its likeness there (U+FF0F a "/"): that spelling must
// be safe too. It is made in names.outputName, free until the path is composed.
void RefuseUnsafeName() {
    const char* name = sfx.names.entryName;
    char* spelling = sfx.names.outputName;
    if (NameIsUnsafe(name) || (AnsiSpellingUtf8(name, spelling, sfx.names.nameRoom) && NameIsUnsafe(spelling)))
        FatalUnsafeName(name, (unsigned)lstrlenA(name), false);
}

// ---------------------------------------------------------------------------
// Composing paths and creating folders

// The output path: the Unzip-to folder and the entry's name, with
// backslashes; the name block has room for any folder in front of any name.
bool ComposeOutputPath() {
    char* path = sfx.names.outputName;
    lstrcpyA(path, sfx.config.targetFolder);
    AppendSeparator(path);
    const char* name = sfx.names.entryName;
    if (IsSeparator(*name)) name++;
    lstrcatA(path, name);
    if (WideLength(path) > MAX_COMPOSED_PATH) FatalNameError(MSG_CANT_CREATE_FILE, sfx.names.entryName);
    for (char* p = path; *p; p = NextChar(p)) {
        if (*p == '/') *p = '\\';
    }
    return true;
}

// Moves past the server and share of a UNC path ("\\server\share").
static char* SkipUncRoot(char* p) {
    p += 2;
    while (*p && !IsSeparator(*p)) p = NextChar(p);
    if (*p) {
        p++;
        while (*p && !IsSeparator(*p)) p = NextChar(p);
    }
    return p;
}

// The folder path that this run has last seen to exist (created or found),
// with backslashes, in the name block. Its prefixes need
// no second look: entries in one folder cost one test of their path instead
// of one per folder on it. A new block starts with it empty.
static char* KnownFolder() { return KnownFolderRoom(); }

void ForgetKnownFolders() { KnownFolder()[0] = 0; }

// Whether `prefix` is the known folder or one of the folders above it.
static bool IsKnownFolder(const char* prefix) {
    const char* known = KnownFolder();
    int length = lstrlenA(prefix);
    int k = 0;
    while (k < length && known[k] == prefix[k]) k++;
    return k == length && (known[k] == 0 || known[k] == '\\');
}

// Each folder on the output path is tested and made in turn, the path cut
// short at its separator meanwhile and put back after.
bool CreateFolders() {
    char* path = sfx.names.outputName;
    char* knownFolder = KnownFolder();
    const char* last = LastChar(sfx.names.entryName);
    if (last && IsSeparator(*last)) {
        // A folder entry, whose name has not been composed.
        lstrcpyA(path, sfx.config.targetFolder);
        AppendSeparator(path);
        lstrcatA(path, sfx.names.entryName);
        if (WideLength(path) > MAX_COMPOSED_PATH) FatalNameError(MSG_CANT_CREATE_FOLDER, sfx.names.entryName);
    }

    // A drive on which this run has found or made a folder needs no second
    // look; under Wine each look is a trip to the system's mount manager.
    bool driveKnown = knownFolder[1] == ':' && (knownFolder[0] | 0x20) == (path[0] | 0x20);
    if (IsAsciiLetter(path[0]) && path[1] == ':' && !driveKnown && !DriveIsValid(path)) {
        path[1] = 0;
        wsprintfA(sfx.report.messageBuffer, GetMessageText(MSG_INVALID_DRIVE), path);
        FatalError(sfx.report.messageBuffer);
    }

    char* p = path;
    if (IsSeparator(p[0]) && IsSeparator(p[1])) p = SkipUncRoot(p);
    if (IsSeparator(*p)) p++;
    char* end = (char*)FileNamePart(path);
    while (p < end) {
        while (*p && !IsSeparator(*p)) p = NextChar(p);
        char kept = *p;
        *p = 0;
        bool bareDrive = lstrlenA(path) == 2 && IsAsciiLetter(path[0]) && path[1] == ':';
        if (!IsKnownFolder(path) && !PathExists(path, nullptr) && !bareDrive && !CreateFolder(path))
            FatalNameError(MSG_CANT_CREATE_FOLDER, path);
        *p = kept ? '\\' : 0;
        if (!kept) break;
        p++;
    }
    if (end > path) {
        // Everything in front of the file name (or the folder entry's own
        // last separator) exists now.
        int length = (int)(end - path) - 1;
        if (length > 0) {
            for (int i = 0; i < length; i++) knownFolder[i] = path[i];
            knownFolder[length] = 0;
        }
    }
    return true;
}

bool ConfirmOverwrite() {
    if (sfx.config.overwriteAll) return true;
    RefreshMeter();
    char question[OVERWRITE_QUESTION_SIZE];
    wsprintfA(question, GetMessageText(MSG_OVERWRITE_QUESTION), ShownName(sfx.names.outputName));
    int answer = ShowMessage(question, MB_YESNOCANCEL);
    if (answer == IDYES) return true;
    if (answer == IDNO) return false;
    ResumeAtTrap(TRAP_CANCELLED);
}

// ---------------------------------------------------------------------------
// The platform's view of drives, folders and files

bool DriveIsValid(const char* path) {
    char root[4] = {path[0], ':', '\\', 0};
    UINT type = GetDriveTypeA(root);
    return type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR;
}

// Asks for the path's attributes rather than searching the folder for it: a
// search takes "*" and "?" as wildcards that match other files, and Wine
// leaves some existing folders (such as Z:\dev) out of a search of theirs.
bool PathExists(const char* path, bool* isFolder) {
    DWORD attributes = FileAttributesUtf8(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (isFolder && (attributes & FILE_ATTRIBUTE_DIRECTORY)) *isFolder = true;
    return true;
}

bool CreateFolder(const char* path) { return CreateFolderUtf8(path) != 0; }

void GetCurrentFolder(char* buffer, DWORD size) {
    if (!GetCurrentFolderUtf8(buffer, size)) buffer[0] = 0;
}

// ---------------------------------------------------------------------------
// The default folder

// An environment variable that is set and not empty (and fits).
static bool TakeVariable(const char* name, char* candidate) {
    DWORD length = GetEnvironmentUtf8(name, candidate, PATH_BUFFER_SIZE);
    return length > 0 && length < PATH_BUFFER_SIZE;
}

// The Windows folder's TEMP, when it is a folder or can be made one.
static bool TakeWindowsTemp(char* candidate) {
    UINT length = GetWindowsFolderUtf8(candidate, 250);
    if (length == 0 || length >= 250) return false;
    AppendSeparator(candidate);
    lstrcatA(candidate, GetMessageText(MSG_TEMP));
    bool isFolder = false;
    if (PathExists(candidate, &isFolder)) return isFolder;
    return CreateFolder(candidate);
}

bool DefaultTargetFolder(char* out) {
    char candidate[CANDIDATE_SIZE] = {};
    if (!TakeVariable(kTmp, candidate) && !TakeVariable(kTemp, candidate) &&
        !TakeWindowsTemp(candidate))
        return false;
    StripTrailingSeparator(candidate);
    lstrcpyA(out, candidate);
    return true;
}

void SettleTargetFolder() {
    if (!sfx.config.targetFolder[0]) {
        DefaultTargetFolder(sfx.config.targetFolder);
    } else if (lstrcmpiA(sfx.config.targetFolder, ".") == 0) {
        GetCurrentFolder(sfx.config.targetFolder, PATH_BUFFER_SIZE);
    }
}
