// UTF-8 and UTF-16 at the edge of the Windows build (builder/win32.h).
// The conversions are the system's own, strict in both directions: a name
// that cannot be spelled exactly is reported, never replaced silently.
#include "builder/win32.h"

#include <windows.h>

namespace {

// The longest path the classic calls take; CreateDirectoryW stops 12 short
// of it (room for an 8.3 name).
const size_t CLASSIC_PATH_LIMIT = MAX_PATH - 12;

std::wstring Widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
    std::wstring wide((size_t)(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &wide[0], n);
    return wide;
}

}  // namespace

std::wstring WidePath(const std::string& path) {
    std::wstring wide = Widen(path);
    if (wide.size() < CLASSIC_PATH_LIMIT || wide.compare(0, 4, L"\\\\?\\") == 0) return wide;
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return wide;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
    full.resize(n);
    // C:\... and \\server\share\...; device paths (\\.\) stay as they are.
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
    if (full.compare(0, 2, L"\\\\") == 0 && full.compare(0, 4, L"\\\\.\\") != 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return wide;
}

bool WideToUtf8String(const wchar_t* text, size_t length, std::string* out) {
    out->clear();
    if (length == 0) return true;
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, (int)length, nullptr, 0, nullptr, nullptr);
    bool exact = n > 0;
    if (!exact) n = WideCharToMultiByte(CP_UTF8, 0, text, (int)length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    out->resize((size_t)n);
    WideCharToMultiByte(CP_UTF8, 0, text, (int)length, &(*out)[0], n, nullptr, nullptr);
    return exact;
}

std::string SystemMessage(unsigned long error) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, error, 0, (LPWSTR)&text, 0, nullptr);
    std::string message;
    if (n) WideToUtf8String(text, n, &message);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.'))
        message.pop_back();
    return message.empty() ? "system error " + std::to_string(error) : message;
}

std::string LastErrorMessage() { return SystemMessage(GetLastError()); }
