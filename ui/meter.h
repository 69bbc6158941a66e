// The Meter: the self-extractor's own progress bar control (class "Meter"),
// control 201 of the main dialog. Windows build only.
#pragma once

#include "startup/sfx_context.h"

enum : UINT {
    METER_SETRANGE = WM_USER + 0,
    METER_GETRANGE = WM_USER + 1,
    METER_SETPOS = WM_USER + 2,
    METER_GETPOS = WM_USER + 3,
};

enum : int { METER_CONTROL_ID = 201 };

// Registers the window class; its result is ignored.
void RegisterMeterClass(HINSTANCE instance);

LRESULT CALLBACK MeterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
