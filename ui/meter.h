// The Meter: the self-extractor's own progress bar control (class "Meter"),
// control 201 of the main dialog, with a line of text centred across it.
// Windows build only.
#pragma once

#include "core/sfx_context.h"

enum : UINT {
    METER_SETRANGE = WM_USER + 0,
    METER_GETRANGE = WM_USER + 1,
    METER_SETPOS = WM_USER + 2,
    METER_GETPOS = WM_USER + 3,
    // lParam: the text to show, UTF-8, which the Meter copies and shows
    // from the next paint on; one that takes METER_TEXT_SIZE UTF-16 units
    // or more with its NUL is shown as none.
    METER_SETTEXT = WM_USER + 4,
};

enum : int { METER_CONTROL_ID = 201 };
enum : unsigned { METER_TEXT_SIZE = 256 };

// Registers the window class; its result is ignored.
void RegisterMeterClass(HINSTANCE instance);

LRESULT CALLBACK MeterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
