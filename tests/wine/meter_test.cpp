// meter_test: the Meter control on its own, driven only through its messages
// and checked by the pixels it paints. Runs under Wine (test_meter.py) and
// exits with the number of failed checks, printing one line for each.
//
// A Meter 300 x 20 pixels is made in a plain top-level window, its words are
// set, it is repainted, and its bottom pixel row (below the text) is read
// back: the filled part must be COLOR_HIGHLIGHT up to position x W / range
// and COLOR_HIGHLIGHTTEXT after it. Glyph pixels are only looked for in
// their two exact colours, since the text may be drawn antialiased.
// The Meter keeps its own text and font: the text shows what was last set,
// and the font, asked for with WM_GETFONT, is made once, made afresh after a
// change of resolution and deleted with the window.
#include <windows.h>
#include <stdio.h>

#include <string>

#include "ui/meter.h"

namespace {

const char kText[] = "Unzipping MMMMMMMMMMMMMMMM.txt";
const UINT kDpiChangedAfterParent = 0x02E3;
const int kWidth = 300;
const int kHeight = 20;
int failures = 0;

void Expect(const char* what, long got, long wanted) {
    if (got == wanted) return;
    printf("FAIL %s: got %ld, wanted %ld\n", what, got, wanted);
    failures++;
}

void ExpectTrue(const char* what, bool holds) {
    if (holds) return;
    printf("FAIL %s\n", what);
    failures++;
}

LRESULT Send(HWND meter, UINT message, WPARAM wParam) { return SendMessageA(meter, message, wParam, 0); }

void SetText(HWND meter, const char* text) { SendMessageA(meter, METER_SETTEXT, 0, (LPARAM)text); }

HFONT FontOf(HWND meter) { return (HFONT)SendMessageA(meter, WM_GETFONT, 0, 0); }

// The width of the run of COLOR_HIGHLIGHT at the left of the bottom row;
// -1 when the row is not that run followed by COLOR_HIGHLIGHTTEXT only.
int FilledWidth(HWND meter) {
    COLORREF filled = GetSysColor(COLOR_HIGHLIGHT), rest = GetSysColor(COLOR_HIGHLIGHTTEXT);
    HDC dc = GetDC(meter);
    int width = 0;
    while (width < kWidth && GetPixel(dc, width, kHeight - 1) == filled) width++;
    for (int x = width; x < kWidth; x++) {
        if (GetPixel(dc, x, kHeight - 1) != rest) {
            width = -1;
            break;
        }
    }
    ReleaseDC(meter, dc);
    return width;
}

// Whether a pixel of `colour` lies in columns [from, to) of the text's rows.
bool HasTextPixel(HWND meter, int from, int to, COLORREF colour) {
    HDC dc = GetDC(meter);
    bool found = false;
    for (int y = 0; y < kHeight - 2 && !found; y++)
        for (int x = from; x < to && !found; x++) found = GetPixel(dc, x, y) == colour;
    ReleaseDC(meter, dc);
    return found;
}

void TestMessages(HWND meter) {
    Expect("range after creation", (long)Send(meter, METER_GETRANGE, 0), 100);
    Expect("position after creation", (long)Send(meter, METER_GETPOS, 0), 50);
    Expect("dialog code", (long)Send(meter, WM_GETDLGCODE, 0), DLGC_STATIC);

    struct {
        UINT set, get;
        WPARAM value;
        long kept;
    } const cases[] = {
        {METER_SETRANGE, METER_GETRANGE, 65535, 65535},
        {METER_SETRANGE, METER_GETRANGE, 65536, 0},  // only the low 16 bits
        {METER_SETPOS, METER_GETPOS, 0x12345, 0x2345},
        {METER_SETPOS, METER_GETPOS, 0, 0},
    };
    for (const auto& c : cases) {
        Expect("set result", (long)Send(meter, c.set, c.value), 0);
        Expect("word kept", (long)Send(meter, c.get, 0), c.kept);
    }
}

// Each row sets a text and paints at half: the text straddles the bar's
// edge, so it shows in both colours or not at all.
void TestText(HWND meter) {
    COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT), highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    Send(meter, METER_SETRANGE, 100);
    Send(meter, METER_SETPOS, 50);
    Expect("no text before one is set", HasTextPixel(meter, kWidth / 2, kWidth, highlight), false);
    std::string tooLong(METER_TEXT_SIZE, 'M');
    struct {
        const char* what;
        const char* text;
        bool shown;
    } const cases[] = {
        {"a text", kText, true},
        {"an empty text", "", false},
        {"a text too long to keep", tooLong.c_str(), false},
        {"a text set again", kText, true},
    };
    for (const auto& c : cases) {
        SetText(meter, c.text);
        UpdateWindow(meter);  // the new text shows without being told to paint
        Expect(c.what, HasTextPixel(meter, 0, kWidth / 2, highlightText), c.shown);
        Expect(c.what, HasTextPixel(meter, kWidth / 2, kWidth, highlight), c.shown);
    }
}

void TestFont(HWND meter) {
    Send(meter, METER_SETPOS, 50);  // paints
    HFONT font = FontOf(meter);
    ExpectTrue("a font after a paint", font != nullptr && GetObjectType(font) == OBJ_FONT);
    Send(meter, METER_SETPOS, 40);
    ExpectTrue("the same font at the next paint", FontOf(meter) == font && GetObjectType(font) == OBJ_FONT);

    Send(meter, kDpiChangedAfterParent, 0);
    ExpectTrue("no font after a change of resolution", FontOf(meter) == nullptr);
    ExpectTrue("the old font deleted", GetObjectType(font) == 0);
    Send(meter, METER_SETPOS, 50);
    ExpectTrue("a new font at the next paint", FontOf(meter) != nullptr);
}

void TestPainting(HWND meter) {
    struct {
        const char* what;
        WPARAM range, position;
        int filled;
    } const cases[] = {
        {"half", 100, 50, kWidth / 2},
        {"a quarter", 200, 50, kWidth / 4},
        {"a third, truncated", 7, 1, kWidth / 7},
        {"empty", 100, 0, 0},
        {"full", 100, 100, kWidth},
        {"position beyond the range", 100, 250, kWidth},
        {"range 0", 0, 30, 0},
        {"range 65536, kept as 0", 65536, 30, 0},
        {"largest words", 65535, 65534, (int)(65534u * kWidth / 65535u)},
    };
    for (const auto& c : cases) {
        Send(meter, METER_SETRANGE, c.range);
        Send(meter, METER_SETPOS, c.position);
        Expect(c.what, FilledWidth(meter), c.filled);
    }

    // The text is centred over the whole bar, so at half it straddles the
    // edge and changes colour there.
    Send(meter, METER_SETRANGE, 100);
    Send(meter, METER_SETPOS, 50);
    COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT), highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    ExpectTrue("text in COLOR_HIGHLIGHTTEXT over the filled part",
               HasTextPixel(meter, 0, kWidth / 2, highlightText));
    ExpectTrue("text in COLOR_HIGHLIGHT over the rest", HasTextPixel(meter, kWidth / 2, kWidth, highlight));
}

}  // namespace

int main() {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    RegisterMeterClass(instance);
    HWND frame = CreateWindowA("Static", "meter_test", WS_POPUP | WS_VISIBLE, 10, 10, kWidth + 20,
                               kHeight + 20, nullptr, nullptr, instance, nullptr);
    // Created as the dialog manager creates control 201: by class name, in
    // whatever case.
    HWND meter = CreateWindowA("meter", "", WS_CHILD | WS_VISIBLE, 10, 10, kWidth, kHeight, frame,
                               (HMENU)METER_CONTROL_ID, instance, nullptr);
    ExpectTrue("the Meter window is made", meter != nullptr);
    if (!meter) return failures;
    UpdateWindow(frame);
    TestMessages(meter);
    TestText(meter);
    TestPainting(meter);
    TestFont(meter);
    HFONT font = FontOf(meter);
    DestroyWindow(meter);
    ExpectTrue("the font deleted with the Meter", font != nullptr && GetObjectType(font) == 0);
    DestroyWindow(frame);
    printf("%d failure(s)\n", failures);
    return failures;
}
