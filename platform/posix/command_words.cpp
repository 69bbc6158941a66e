// The native build rebuilds the command line that Windows would hand the
// self-extractor from its arguments, so that the core reads its switches as
// on Windows; the core's word reader gives back exactly these arguments,
// blanks, quotes, backslashes and empty words included.
#include "platform/command_words.h"

std::string QuoteWord(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            backslashes++;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    // Backslashes before the closing quote are doubled too.
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

std::string CommandLineOf(int argc, char** argv) {
    // The program name ends at its closing quote, with no escapes: Windows
    // names hold no quote, and one in a Linux name is left out here (the
    // program's path is read from the system, not from this name).
    std::string line = "\"";
    for (const char* c = argc > 0 ? argv[0] : "sfxstub"; *c; c++) {
        if (*c != '"') line += *c;
    }
    line += '"';
    for (int i = 1; i < argc; i++) line += " " + QuoteWord(argv[i]);
    return line;
}
