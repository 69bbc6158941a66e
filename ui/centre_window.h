// Placing the self-extractor's windows. Windows build only.
#pragma once

#include "core/sfx_context.h"

// Centres `window` on the screen without resizing or activating it.
void CentreOnScreen(HWND window);
