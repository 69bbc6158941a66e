// Command lines in the form Windows programs take them: one string of
// words, quoted where needed, with backslashes before quotes escaped. The
// core reads them back with TakeWord (platform/command_split.h).
#pragma once

#include <string>

// `word` as one word of a command line.
std::string QuoteWord(const std::string& word);

// The command line Windows would hand a program started with `argv`: the
// program name quoted, then each argument as one word.
std::string CommandLineOf(int argc, char** argv);
