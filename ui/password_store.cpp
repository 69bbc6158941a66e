// The kept password (see password_store.h): one block, the code page's
// spelling first and the UTF-8 one behind it.
#include "ui/password_store.h"

#include "decode/wipe.h"

void ForgetPassword() {
    char* block = sfx.ui.password;
    if (!block) return;
    WipeSecret(block, (size_t)(sfx.ui.passwordUtf8 + lstrlenA(sfx.ui.passwordUtf8) - block));
    GlobalFree((HGLOBAL)block);
    sfx.ui.password = sfx.ui.passwordUtf8 = nullptr;
}

bool KeepPassword(const char* codePageText, const char* utf8Text) {
    ForgetPassword();
    int length = lstrlenA(codePageText) + 1;
    // Fixed memory: the block's address is also its handle.
    char* block = (char*)GlobalAlloc(GPTR, (size_t)(length + lstrlenA(utf8Text) + 1));
    if (!block) return false;
    lstrcpyA(block, codePageText);
    lstrcpyA(block + length, utf8Text);
    sfx.ui.password = block;
    sfx.ui.passwordUtf8 = block + length;
    return true;
}
