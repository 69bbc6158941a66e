// Messages that name a file (see name_messages.h).
#include "core/name_messages.h"

#include "core/error_trap.h"
#include "core/message_table.h"
#include "core/shown_text.h"
#include "platform/system_text.h"

enum : int { SHOWN_NAME_SIZE = 300 };

// The name as the message shows it (shown_text.h), cut with "..." where
// the spelled-out name would not fit `size` bytes.
static void SpellOutName(const char* name, unsigned length, bool asBytes, char* out, int size) {
    (asBytes ? SpellOutBytes : SpellOutText)(name, name + length, out, (unsigned)size);
}

// A name as messages show it, cut so that the longest message that names
// one stays within what wsprintfA writes.
static char shownName[PATH_BUFFER_SIZE];

[[noreturn]] static void FatalShowingName(int message) {
    wsprintfA(sfx.report.messageBuffer, GetMessageText(message), shownName);
    FatalError(sfx.report.messageBuffer);
}

const char* ShownName(const char* path) {
    // The path takes its shown form first, so that nothing takes the
    // backslash of a spelled-out character for a separator.
    path = PathsAsShown(path);
    SpellOutName(path, (unsigned)lstrlenA(path), false, shownName, PATH_BUFFER_SIZE);
    return shownName;
}

void FatalNameError(int message, const char* path) {
    ShownName(path);
    FatalShowingName(message);
}

void FatalUnsafeName(const char* name, unsigned length, bool asBytes) {
    SpellOutName(name, length, asBytes, shownName, SHOWN_NAME_SIZE);
    FatalShowingName(MSG_UNSAFE_NAME);
}
