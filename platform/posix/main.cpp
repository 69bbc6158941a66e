// Process entry of the native self-extractor: rebuild the raw command line
// the way Windows hands it over, split it, and run the main sequence.
#include <string>

#include "platform/posix/command_words.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
    std::string commandLine = QuoteWord(argc > 0 ? argv[0] : "sfxstub");
    for (int i = 1; i < argc; i++) commandLine += " " + QuoteWord(argv[i]);
    char* arguments = SplitCommandLine(&commandLine[0]);
    return SfxMain(nullptr, arguments);
}
