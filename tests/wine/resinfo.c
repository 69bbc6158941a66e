/* resinfo.exe FILE: what the system reads of FILE's resources, one line each:
 *   string KEY VALUE    a string of its version resource (U.S. English, UTF-16)
 *   fixed FILE PRODUCT  the numeric versions of its fixed part, a.b.c.d
 *   groups N            the icon groups the shell counts (ExtractIconExW)
 *   icon S RRGGBB       the icon loaded at S pixels (the image of the nearest
 *                       size, scaled): the colour of its middle pixel drawn
 *                       on black
 *   level LEVEL         the execution level its manifest asks for
 * Texts are written as UTF-8. Exits 1 when FILE cannot be read as an image. */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <string.h>

static const wchar_t *const KEYS[] = {L"CompanyName", L"FileDescription", L"FileVersion", L"LegalCopyright",
                                      L"OriginalFilename", L"ProductName", L"ProductVersion"};

static void PrintWide(const wchar_t *text) {
    char utf8[1024];
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
    fputs(utf8, stdout);
}

static void PrintVersion(const wchar_t *path) {
    DWORD ignored, size = GetFileVersionInfoSizeW(path, &ignored);
    if (!size) return;
    void *data = HeapAlloc(GetProcessHeap(), 0, size);
    if (!GetFileVersionInfoW(path, 0, size, data)) return;
    for (unsigned i = 0; i < sizeof KEYS / sizeof KEYS[0]; i++) {
        wchar_t query[128];
        wchar_t *value;
        UINT length;
        swprintf(query, 128, L"\\StringFileInfo\\040904B0\\%ls", KEYS[i]);
        if (!VerQueryValueW(data, query, (void **)&value, &length)) continue;
        printf("string ");
        PrintWide(KEYS[i]);
        printf(" ");
        PrintWide(value);
        printf("\n");
    }
    VS_FIXEDFILEINFO *fixed;
    UINT length;
    if (VerQueryValueW(data, L"\\", (void **)&fixed, &length) && length >= sizeof *fixed)
        printf("fixed %u.%u.%u.%u %u.%u.%u.%u\n", (unsigned)HIWORD(fixed->dwFileVersionMS),
               (unsigned)LOWORD(fixed->dwFileVersionMS), (unsigned)HIWORD(fixed->dwFileVersionLS),
               (unsigned)LOWORD(fixed->dwFileVersionLS), (unsigned)HIWORD(fixed->dwProductVersionMS),
               (unsigned)LOWORD(fixed->dwProductVersionMS), (unsigned)HIWORD(fixed->dwProductVersionLS),
               (unsigned)LOWORD(fixed->dwProductVersionLS));
}

static void PrintIcon(HMODULE module, int side) {
    HICON icon = (HICON)LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, 0);
    if (!icon) return;
    BITMAPINFO bmi = {{sizeof(BITMAPINFOHEADER), side, -side, 1, 32, BI_RGB, 0, 0, 0, 0, 0}, {{0, 0, 0, 0}}};
    DWORD *pixels;
    HDC dc = CreateCompatibleDC(NULL);
    HBITMAP canvas = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, (void **)&pixels, NULL, 0);
    SelectObject(dc, canvas);
    memset(pixels, 0, (size_t)side * side * 4);
    DrawIconEx(dc, 0, 0, icon, side, side, 0, NULL, DI_NORMAL);
    GdiFlush();
    printf("icon %d %06lx\n", side, pixels[(side / 2) * side + side / 2] & 0xFFFFFF);
}

static void PrintLevel(HMODULE module) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    if (!found) return;
    DWORD size = SizeofResource(module, found);
    const char *text = (const char *)LockResource(LoadResource(module, found));
    char copy[4096];
    if (!text || size >= sizeof copy) return;
    memcpy(copy, text, size);
    copy[size] = 0;
    const char *level = strstr(copy, "requestedExecutionLevel level=\"");
    if (!level) return;
    level += strlen("requestedExecutionLevel level=\"");
    printf("level %.*s\n", (int)strcspn(level, "\""), level);
}

int main(void) {
    int argc;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc != 2) {
        fprintf(stderr, "usage: resinfo FILE\n");
        return 2;
    }
    PrintVersion(argv[1]);
    printf("groups %u\n", ExtractIconExW(argv[1], -1, NULL, NULL, 0));
    HMODULE module = LoadLibraryExW(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return 1;
    static const int SIDES[] = {16, 32, 48};
    for (unsigned i = 0; i < sizeof SIDES / sizeof SIDES[0]; i++) PrintIcon(module, SIDES[i]);
    PrintLevel(module);
    return 0;
}
