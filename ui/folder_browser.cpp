// The shell's folder browser, reached through the entry points that
// start-up looked up in the shell library, so that the stub's import table
// does not name it.
#include "ui/folder_browser.h"

#include <shlobj.h>

#include "platform/system_text.h"
#include "core/message_table.h"
#include "platform/unicode_text.h"

typedef HRESULT(WINAPI* GetMallocCall)(IMalloc** allocator);
typedef LPITEMIDLIST(WINAPI* BrowseForFolderCall)(BROWSEINFOA* info);
typedef BOOL(WINAPI* GetPathFromIdListCall)(LPCITEMIDLIST items, char* path);

// Only folders of the file system, and only their ancestors to walk through.
enum : UINT { BROWSE_FLAGS = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS };

bool BrowseForFolder(HWND owner, char* folder) {
    auto getMalloc = (GetMallocCall)(void*)sfx.ui.getMalloc;
    auto browse = (BrowseForFolderCall)(void*)sfx.ui.browseForFolder;
    auto getPath = (GetPathFromIdListCall)(void*)sfx.ui.getPathFromIdList;
    if (!getMalloc || !browse || !getPath) return false;

    // The item list the browser returns belongs to the shell's allocator.
    IMalloc* allocator = nullptr;
    if (FAILED(getMalloc(&allocator)) || !allocator) return false;

    // BROWSEINFOA and BROWSEINFOW differ only in their texts' type: one
    // record serves both calls, with buffers large enough for either.
    bool wide = SystemTakesWideText();
    WCHAR displayName[MAX_PATH + 1];
    WCHAR title[128];
    const char* titleText = GetMessageText(MSG_UNZIP_TO_FOLDER);
    BROWSEINFOA info = {};
    info.hwndOwner = owner;
    info.pszDisplayName = (char*)displayName;
    info.lpszTitle = wide && Utf8ToWide(titleText, title, 128) ? (const char*)title : titleText;
    info.ulFlags = BROWSE_FLAGS;

    bool picked = false;
    LPITEMIDLIST items = browse(&info);
    if (items) {
        WCHAR path[MAX_PATH + 1];
        char chosen[PATH_BUFFER_SIZE];
        if (getPath(items, (char*)path)) {
            picked = wide ? WideToUtf8(path, chosen, sizeof chosen)
                          : AnsiToUtf8Text((const char*)path, -1, chosen, sizeof chosen);
        }
        if (picked) lstrcpyA(folder, chosen);
        allocator->Free(items);
    }
    allocator->Release();
    return picked;
}
