// The Windows layer's own conversion to UTF-16, for its other files.
#pragma once

#include "platform/win32_api.h"

// `text` in UTF-16, in conversion buffer `slot` (0 or 1), valid until the
// next call that uses the same slot.
const WCHAR* Wide(const char* text, int slot = 0);
