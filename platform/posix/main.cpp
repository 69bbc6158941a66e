// Process entry of the native self-extractor: rebuild the raw command line
// the way Windows hands it over, split it, and run the main sequence.
#include <string.h>

#include <string>

#include "startup/startup.h"

static std::string QuoteIfNeeded(const char* argument) {
    if (*argument && !strpbrk(argument, " \t")) return argument;
    return std::string("\"") + argument + "\"";
}

int main(int argc, char** argv) {
    std::string commandLine = QuoteIfNeeded(argc > 0 ? argv[0] : "sfxstub");
    for (int i = 1; i < argc; i++) commandLine += " " + QuoteIfNeeded(argv[i]);
    std::string buffer = commandLine;
    char* arguments = SplitCommandLine(&buffer[0]);
    return SfxMain(nullptr, arguments);
}
