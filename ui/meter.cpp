// The Meter: a progress bar with a text (the name of the file being
// written) centred across it. The part of the text over the filled part of
// the bar is drawn with text and background colours exchanged.
//
// The range (the value of a full bar) and the position (two 16-bit words),
// the text, as the owner last set it, and the font, made at the first paint
// and again after the resolution changes, are kept in static data: the
// program has one Meter (the main dialog's), and static data costs the file
// nothing (window words would cost two imports). Painting covers every pixel with two
// opaque text draws, so the class has no background brush and every
// invalidation is made without erasing.
#include "ui/meter.h"

#include "platform/unicode_text.h"

static const char kMeterClass[] = "Meter";

enum : int {
    RANGE_WORD = 0,
    POSITION_WORD = 1,
    METER_FONT_POINTS = 8,
};

static WORD meterWords[2];
static WCHAR meterText[METER_TEXT_SIZE];
static HFONT meterFont;

// What a child window of a window that moved to a monitor of another
// resolution is told, after its parent took the new size (Windows 10 1703
// and later, to windows aware of each monitor's resolution).
enum : UINT { METER_DPI_CHANGED = 0x02E3 };

// ---------------------------------------------------------------------------
// The font

typedef UINT(WINAPI* GetDpiForWindowCall)(HWND window);

// The resolution of the monitor the window is on (Windows 10 and later),
// else of the display, else of the paint context.
static int PixelsPerInch(HWND window, HDC dc) {
    static GetDpiForWindowCall getDpiForWindow =
        (GetDpiForWindowCall)(void*)GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow");
    if (getDpiForWindow) {
        UINT dpi = getDpiForWindow(window);
        if (dpi) return (int)dpi;
    }
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    int pixelsPerInch = GetDeviceCaps(display ? display : dc, LOGPIXELSY);
    if (display) DeleteDC(display);
    return pixelsPerInch;
}

// The Meter's font (8-point "MS Shell Dlg" at the resolution of the
// window's monitor), made when it has none; null when it cannot be made, and
// the next paint tries again.
static HFONT MeterFont(HWND window, HDC dc) {
    if (meterFont) return meterFont;
    LOGFONTA description = {};
    lstrcpyA(description.lfFaceName, "MS Shell Dlg");
    description.lfHeight = -(PixelsPerInch(window, dc) * METER_FONT_POINTS) / 72;
    meterFont = CreateFontIndirectA(&description);
    return meterFont;
}

// Deletes the font, if one was made; the next paint makes it afresh.
static void DropMeterFont() {
    if (meterFont) DeleteObject(meterFont);
    meterFont = nullptr;
}

// ---------------------------------------------------------------------------
// Painting

static void SwapColours(HDC dc) {
    COLORREF oldText = SetTextColor(dc, GetBkColor(dc));
    SetBkColor(dc, oldText);
}

// The wide call draws on every version of Windows, 95 and 98 included.
static void DrawTextPart(HDC dc, int x, int y, const RECT* part, const WCHAR* text, int length) {
    ExtTextOutW(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, part, text, (UINT)length, nullptr);
}

static void PaintMeter(HWND window) {
    unsigned range = meterWords[RANGE_WORD];
    unsigned position = meterWords[POSITION_WORD];
    if (range == 0) {
        range = 1;
        position = 0;
    }
    int length = lstrlenW(meterText);

    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    HFONT font = MeterFont(window, dc);
    HGDIOBJ previousFont = font ? SelectObject(dc, font) : nullptr;
    SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    SetTextAlign(dc, TA_CENTER | TA_TOP);

    RECT client;
    GetClientRect(window, &client);
    int width = client.right;
    int height = client.bottom;
    // Both factors are below 65536, so the product fits 32 unsigned bits. A
    // position beyond the range fills the bar and no more.
    unsigned filledWidth = position * (unsigned)width / range;
    if (filledWidth > (unsigned)width) filledWidth = (unsigned)width;
    RECT filled = {0, 0, (LONG)filledWidth, height};
    RECT rest = {(LONG)filledWidth, 0, width, height};

    // The text sits a quarter of the spare height below the top, a little
    // above the middle. When "X" cannot be measured the text goes to the top
    // edge, and a bar lower than one line keeps the top of the text visible
    // rather than the middle; either way both parts of the bar are drawn.
    SIZE extent;
    int textHeight = GetTextExtentPoint32A(dc, "X", 1, &extent) ? extent.cy : height;
    int y = (height - textHeight) / 4;
    if (y < 0) y = 0;
    int x = width / 2;

    SwapColours(dc);  // the filled part: text in COLOR_HIGHLIGHTTEXT on COLOR_HIGHLIGHT
    DrawTextPart(dc, x, y, &filled, meterText, length);
    SwapColours(dc);  // the rest: text in COLOR_HIGHLIGHT on COLOR_HIGHLIGHTTEXT
    DrawTextPart(dc, x, y, &rest, meterText, length);

    if (previousFont) SelectObject(dc, previousFont);
    EndPaint(window, &paint);
}

// ---------------------------------------------------------------------------
// The window procedure

// Stores the low 16 bits of `value` and repaints the whole control at once.
static void SetMeterWord(HWND window, int word, WPARAM value) {
    meterWords[word] = (WORD)value;
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
}

LRESULT CALLBACK MeterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case METER_SETRANGE:
        SetMeterWord(window, RANGE_WORD, wParam);
        return 0;
    case METER_GETRANGE:
        return meterWords[RANGE_WORD];
    case METER_SETPOS:
        SetMeterWord(window, POSITION_WORD, wParam);
        return 0;
    case METER_GETPOS:
        return meterWords[POSITION_WORD];
    case METER_SETTEXT:
        Utf8ToWide((const char*)lParam, meterText, METER_TEXT_SIZE);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_GETFONT:
        return (LRESULT)meterFont;
    case METER_DPI_CHANGED:
    case WM_DESTROY:
        // A font made for another resolution, or for a window that goes.
        DropMeterFont();
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_CREATE:
        // A new Meter shows half a bar and no text until its owner sets them.
        meterText[0] = 0;
        SendMessageA(window, METER_SETRANGE, 100, 0);
        SendMessageA(window, METER_SETPOS, 50, 0);
        return 0;
    case WM_PAINT:
        PaintMeter(window);
        return 0;
    case WM_GETDLGCODE:
        // Like a static text: the dialog manager never gives it the focus.
        return DLGC_STATIC;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterMeterClass(HINSTANCE instance) {
    WNDCLASSA meterClass = {};
    meterClass.style = CS_HREDRAW | CS_VREDRAW;
    meterClass.lpfnWndProc = MeterWndProc;
    meterClass.hInstance = instance;
    meterClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    meterClass.lpszClassName = kMeterClass;
    RegisterClassA(&meterClass);
}
