// Both dialogs open in the middle of the screen, whatever their owner.
#include "ui/centre_window.h"

void CentreOnScreen(HWND window) {
    RECT outer;
    GetWindowRect(window, &outer);
    int x = (GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - (outer.bottom - outer.top)) / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}
