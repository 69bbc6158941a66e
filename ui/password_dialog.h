// The password dialog, run from its own packed template. Windows build only.
#pragma once

#include "core/sfx_context.h"

// True when the run may go on (no password needed, or one was accepted);
// false when the user cancelled or the template could not be copied.
bool AskPassword(HWND owner);
