// Command lines in the form Windows programs take them: one string of
// words, quoted where needed, with backslashes before quotes escaped.
#pragma once

#include <string>
#include <vector>

// `word` as one word of a command line.
std::string QuoteWord(const std::string& word);

// The words of `line`, as Windows programs split their command line.
std::vector<std::string> SplitWords(const char* line);
