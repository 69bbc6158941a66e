// Process entry of the native self-extractor: rebuild the raw command line
// the way Windows hands it over, split it, and run the main sequence.
#include <string>

#include "platform/command_words.h"
#include "platform/command_split.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
    std::string commandLine = CommandLineOf(argc, argv);
    char* arguments = SplitCommandLine(&commandLine[0]);
    return SfxMain(nullptr, arguments);
}
