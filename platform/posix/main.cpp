// Process entry of the native self-extractor: rebuild the raw command line
// the way Windows hands it over, split it, and run the main sequence.
#include <string.h>

#include <string>

#include "platform/posix/posix_layer.h"
#include "startup/startup.h"

static std::string QuoteIfNeeded(const char* argument) {
    if (*argument && !strpbrk(argument, " \t")) return argument;
    return std::string("\"") + argument + "\"";
}

int main(int argc, char** argv) {
    std::string commandLine = QuoteIfNeeded(argc > 0 ? argv[0] : "sfxstub");
    for (int i = 1; i < argc; i++) commandLine += " " + QuoteIfNeeded(argv[i]);
    // The shell hands over UTF-8; the core reads the ANSI code page.
    std::string buffer(commandLine.size() + 1, '\0');
    Utf8ToAnsi(commandLine.c_str(), &buffer[0], buffer.size());
    char* arguments = SplitCommandLine(&buffer[0]);
    SfxMain(nullptr, arguments);
    return sfx.exitStatus;
}
