// Unix permissions of the files and folders a run creates (see
// entry_modes.h); the file and folder calls of this layer call in here.
#include "platform/entry_modes.h"

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/posix/posix_layer.h"

static EntryModeFunction modeOf;
// Folders made during the run that have a recorded mode, in creation order.
static std::vector<std::pair<std::string, mode_t>> pendingFolders;

void SetEntryModeFunction(EntryModeFunction function) { modeOf = function; }

// The umask, read once: the program never changes it, and reading it
// means setting it.
static mode_t Umask() {
    static int known = -1;
    if (known < 0) {
        known = (int)umask(0);
        umask((mode_t)known);
    }
    return (mode_t)known;
}

int RecordedMode(const char* windowsPath, bool folder) {
    int mode = modeOf ? modeOf(windowsPath, folder) : -1;
    // Only the permission bits: setuid, setgid and sticky are never set.
    return mode < 0 ? -1 : (int)((mode_t)mode & 0777 & ~Umask());
}

void NoteFolderMade(const char* windowsPath, const char* posixPath) {
    int mode = RecordedMode(windowsPath, true);
    if (mode >= 0) pendingFolders.emplace_back(posixPath, (mode_t)mode);
}

void ApplyFolderModes() {
    // The innermost first: a folder that loses its owner's search bit must
    // not stand in the way of the folders inside it.
    for (auto folder = pendingFolders.rbegin(); folder != pendingFolders.rend(); ++folder)
        chmod(folder->first.c_str(), folder->second);
    pendingFolders.clear();
}
