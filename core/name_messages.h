// Messages that name a file: the name spelled out where it holds hidden
// characters (shown_text.h) and cut to what a message can hold.
#pragma once

#include "core/sfx_context.h"

// A path as messages show it: cut with "..." where it would not fit them.
const char* ShownName(const char* path);

// Ends the run with `message`, which names the path.
[[noreturn]] void FatalNameError(int message, const char* path);

// Ends the run with the message for a name that is not safe to write
// (`length` bytes as stored; with `asBytes` its bytes above 0x7F are
// spelled out, for a name that is not the UTF-8 it claims to be).
[[noreturn]] void FatalUnsafeName(const char* name, unsigned length, bool asBytes);

// The same for a name that claims to be UTF-8 and is not.
[[noreturn]] inline void RefuseUndecodableName(const BYTE* name, unsigned length) {
    FatalUnsafeName((const char*)name, length, true);
}
