// The main dialog: the self-extractor's only window. Windows build only.
#pragma once

#include "startup/sfx_context.h"

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// "Unzipping NAME" with the last component of outputName; `buffer` holds at
// least UNZIPPING_TEXT_SIZE bytes.
enum : unsigned { UNZIPPING_TEXT_SIZE = 10 + 200 + 1 + 32 };
void FormatUnzippingText(char* buffer);

// The help text in a message box.
void ShowHelp();
