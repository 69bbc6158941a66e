// The process and the machine as the builder meets them: its threads, the
// calendar, the random source, where its own program lies. Each build links
// one implementation, system_posix.cpp or system_win32.cpp, which also holds
// the process entry: it takes the arguments as UTF-8 and calls MksfxMain
// (builder/mksfx.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>

// How many threads run at once on this machine; at least 1.
size_t ProcessorCount();

// Runs `work` on the calling thread and on up to `count` - 1 more, until
// all end. The work takes its items from a shared counter, so a thread the
// system does not give only makes the build slower.
void RunOnThreads(size_t count, const std::function<void()>& work);

// The calendar date and time of `seconds` since 1970, in UTC or in local
// time; false when the system cannot convert it.
bool CivilTime(int64_t seconds, bool utc, struct tm* tm);

// `count` bytes from the system's random source; throws BuildError when it
// cannot be read.
void FillRandom(uint8_t* bytes, size_t count);

// The width in columns of the terminal that standard error is; 0 when it
// is no terminal (a file, a pipe).
unsigned TerminalColumns();

// The builder's own program file; `argv0` where the system cannot tell.
std::filesystem::path ProgramPath(const char* argv0);
