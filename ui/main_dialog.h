// The main dialog: the self-extractor's only window. Windows build only.
#pragma once

#include "core/sfx_context.h"

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The help text in a message box.
void ShowHelp();
