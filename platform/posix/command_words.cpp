// The native build rebuilds the command line that Windows would hand the
// self-extractor, and splits the parameters of the program it runs
// afterwards back into words: both follow the rules of Windows programs, so
// a word with blanks, quotes or backslashes comes out as it went in.
#include "platform/posix/command_words.h"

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

std::vector<std::string> SplitWords(const char* line) {
    std::vector<std::string> words;
    const char* p = line;
    for (;;) {
        while (*p == ' ' || *p == '\t') p++;
        if (!*p) return words;
        std::string word;
        bool quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            size_t backslashes = 0;
            while (*p == '\\') backslashes++, p++;
            if (*p == '"') {
                word.append(backslashes / 2, '\\');
                if (backslashes % 2) {
                    word += '"';
                } else {
                    quoted = !quoted;
                }
                p++;
            } else {
                word.append(backslashes, '\\');
                if (*p && (quoted || (*p != ' ' && *p != '\t'))) word += *p++;
            }
        }
        words.push_back(word);
    }
}
