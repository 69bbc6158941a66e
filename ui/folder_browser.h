// Picking the Unzip-to folder with the shell's folder browser. Windows build
// only; the shell's entry points are those start-up found (any may be
// missing, and then the dialog has no Browse button).
#pragma once

#include "core/sfx_context.h"

// Runs the browser owned by `owner`; true when the user picked a folder
// that has a file-system path, which is then in `folder` (MAX_PATH + 1
// bytes). `folder` is left alone otherwise.
bool BrowseForFolder(HWND owner, char* folder);
