// The builder's process and machine on Windows (builder/system.h), and its
// entry: wmain (linked with -municode) takes the arguments in UTF-16 and
// hands them on as UTF-8, like every text the builder holds.
#include "builder/system.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "builder/bytes.h"
#include "builder/mksfx.h"
#include "builder/options.h"
#include "builder/win32.h"

size_t ProcessorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return std::max<size_t>(1, info.dwNumberOfProcessors);
}

namespace {

DWORD WINAPI RunWork(void* work) {
    (*(const std::function<void()>*)work)();
    return 0;
}

}  // namespace

void RunOnThreads(size_t count, const std::function<void()>& work) {
    std::vector<HANDLE> pool;
    for (size_t t = 1; t < count; t++) {
        HANDLE h = CreateThread(nullptr, 0, RunWork, (void*)&work, 0, nullptr);
        if (!h) break;
        pool.push_back(h);
    }
    work();
    for (HANDLE h : pool) {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }
}

// Local time is the system's conversion of the time as it is now, the one
// the self-extractor reverses (LocalFileTimeToFileTime), whatever TZ says.
bool CivilTime(int64_t seconds, bool utc, struct tm* tm) {
    if (seconds < -FILETIME_1970 / FILETIME_SECOND || seconds > (INT64_MAX - FILETIME_1970) / FILETIME_SECOND)
        return false;
    uint64_t units = (uint64_t)(seconds * FILETIME_SECOND + FILETIME_1970);
    FILETIME ft{(DWORD)units, (DWORD)(units >> 32)}, local;
    SYSTEMTIME st;
    if (!utc && !FileTimeToLocalFileTime(&ft, &local)) return false;
    if (!FileTimeToSystemTime(utc ? &ft : &local, &st)) return false;
    *tm = {};
    tm->tm_year = st.wYear - 1900;
    tm->tm_mon = st.wMonth - 1;
    tm->tm_mday = st.wDay;
    tm->tm_hour = st.wHour;
    tm->tm_min = st.wMinute;
    tm->tm_sec = st.wSecond;
    return true;
}

void FillRandom(uint8_t* bytes, size_t count) {
    if (BCryptGenRandom(nullptr, bytes, (ULONG)count, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        throw BuildError("the system's random source cannot be read");
}

unsigned TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    return (unsigned)(info.srWindow.Right - info.srWindow.Left + 1);
}

std::filesystem::path ProgramPath(const char*) {
    std::wstring module(MAX_PATH, L'\0');
    DWORD n;
    while ((n = GetModuleFileNameW(nullptr, &module[0], (DWORD)module.size())) == module.size())
        module.resize(module.size() * 2);
    module.resize(n);
    return std::filesystem::path(module);
}

namespace {

UINT consoleCodePage = 0;

void RestoreConsoleCodePage() { SetConsoleOutputCP(consoleCodePage); }

}  // namespace

// Messages go out as UTF-8: a console is switched to UTF-8 while the
// builder runs, and back when it ends; a file or pipe gets the bytes as
// they are.
int wmain(int argc, wchar_t** wargv) {
    consoleCodePage = GetConsoleOutputCP();
    if (consoleCodePage && consoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(RestoreConsoleCodePage);
    std::vector<std::string> args((size_t)argc);
    std::vector<char*> argv((size_t)argc + 1, nullptr);
    for (int i = 0; i < argc; i++) {
        if (!WideToUtf8String(wargv[i], wcslen(wargv[i]), &args[(size_t)i]))
            UsageError("argument " + std::to_string(i) + " is not valid Unicode (it holds an unpaired surrogate)");
        argv[(size_t)i] = &args[(size_t)i][0];
    }
    return MksfxMain(argc, argv.data());
}
