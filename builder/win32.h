// What the Windows build of the builder needs to meet the system in
// Unicode: every path and argument the builder holds is UTF-8, and becomes
// UTF-16 only at the system's wide calls (CreateFileW, FindFirstFileW,
// MoveFileExW, ...). Used by the Windows build only (builder/*_win32.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "builder/bytes.h"

// A UTF-8 path as the wide calls take it. One too long for the classic
// calls (MAX_PATH) is made absolute with the \\?\ prefix, which lifts the
// limit; a short one goes as it is, so "NUL" or "C:file" keep their meaning.
std::wstring WidePath(const std::string& path);

// UTF-16 of the system as UTF-8. False, with U+FFFD for the faults, when it
// holds an unpaired surrogate, which UTF-8 cannot spell.
bool WideToUtf8String(const wchar_t* text, size_t length, std::string* out);

// The system's text for a Win32 error code, in UTF-8, without its full stop.
std::string SystemMessage(unsigned long error);

// The system's text for GetLastError().
std::string LastErrorMessage();

// A FILETIME counts 100 ns units from 1601.
const int64_t FILETIME_1970 = 116444736000000000;  // 1970 as a FILETIME
const int64_t FILETIME_SECOND = 10000000;
