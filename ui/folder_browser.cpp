// The shell's folder browser, reached through the entry points that
// start-up looked up in the shell library, so that the stub's import table
// does not name it.
#include "ui/folder_browser.h"

#include <shlobj.h>

#include "startup/message_table.h"

typedef HRESULT(WINAPI* GetMallocCall)(IMalloc** allocator);
typedef LPITEMIDLIST(WINAPI* BrowseForFolderCall)(BROWSEINFOA* info);
typedef BOOL(WINAPI* GetPathFromIdListCall)(LPCITEMIDLIST items, char* path);

// Only folders of the file system, and only their ancestors to walk through.
enum : UINT { BROWSE_FLAGS = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS };

bool BrowseForFolder(HWND owner, char* folder) {
    auto getMalloc = (GetMallocCall)(void*)sfx.getMalloc;
    auto browse = (BrowseForFolderCall)(void*)sfx.browseForFolder;
    auto getPath = (GetPathFromIdListCall)(void*)sfx.getPathFromIdList;
    if (!getMalloc || !browse || !getPath) return false;

    // The item list the browser returns belongs to the shell's allocator.
    IMalloc* allocator = nullptr;
    if (FAILED(getMalloc(&allocator)) || !allocator) return false;

    char displayName[MAX_PATH + 1];
    BROWSEINFOA info = {};
    info.hwndOwner = owner;
    info.pszDisplayName = displayName;
    info.lpszTitle = GetMessageText(MSG_UNZIP_TO_FOLDER);
    info.ulFlags = BROWSE_FLAGS;

    bool picked = false;
    LPITEMIDLIST items = browse(&info);
    if (items) {
        char path[MAX_PATH + 1];
        picked = getPath(items, path) != FALSE;
        if (picked) lstrcpyA(folder, path);
        allocator->Free(items);
    }
    allocator->Release();
    return picked;
}
