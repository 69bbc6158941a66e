// Splitting the raw command line into program name and argument string,
// and the argument string into words by the rules Windows programs use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_words.h"
#include "platform/command_split.h"
#include "startup/startup.h"

namespace {

// Every word of `line`, by the core's reader.
std::vector<std::string> WordsOf(const std::string& line) {
    std::string text = line;
    std::vector<std::string> words;
    for (char* p = SkipBlanks(&text[0]); *p;) {
        char* word;
        p = TakeWord(p, &word);
        words.push_back(word);
    }
    return words;
}

// The arguments of `argv` as the self-extractor's core reads them back from
// the command line the native process entry builds.
std::vector<std::string> RoundTrip(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
    std::string line = CommandLineOf((int)pointers.size(), pointers.data());
    return WordsOf(SplitCommandLine(&line[0]));
}

}  // namespace

TEST(CommandSplit, ArgumentStringFollowsTheProgramName) {
    struct Case {
        const char* commandLine;
        const char* arguments;
    } cases[] = {
        {"\"C:\\My Files\\setup.exe\" -info", " -info"},
        {"\"C:\\My Files\\setup.exe\"", ""},
        {"\"unterminated name", ""},
        {"setup.exe /auto C:\\x", "/auto C:\\x"},
        {"setup.exe  two blanks", " two blanks"},
        {"setup.exe", ""},
        {"\"\" after empty quotes", " after empty quotes"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string line = c.commandLine;
        EXPECT_STREQ(SplitCommandLine(&line[0]), c.arguments) << c.commandLine;
    }
}

TEST(CommandSplit, WordsFollowTheBackslashAndQuoteRules) {
    using Words = std::vector<std::string>;
    struct Case {
        const char* line;
        Words words;
    } cases[] = {
        {"", {}},
        {" \t ", {}},
        {" a  b\tc ", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d e", {"ab cd", "e"}},
        // Backslashes are themselves unless a quote follows them.
        {"C:\\dir\\ a\\\\b", {"C:\\dir\\", "a\\\\b"}},
        // 2n backslashes and a quote: n backslashes, the quote opens or closes.
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"\"C:\\Out\\\\\" x", {"C:\\Out\\", "x"}},
        // 2n+1 backslashes and a quote: n backslashes and a literal quote.
        {"a\\\"b c", {"a\"b", "c"}},
        {"\\\\\\\"x", {"\\\"x"}},
        {"\"a \\\" b\"", {"a \" b"}},
        // Empty words survive; an open quote runs to the end.
        {"\"\" a \"\"", {"", "a", ""}},
        {"\"open to the end", {"open to the end"}},
        {"a\\", {"a\\"}},
        {"h\xC3\xA9 \"\xE6\x97\xA5 x\"", {"h\xC3\xA9", "\xE6\x97\xA5 x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(WordsOf(c.line), c.words) << c.line;
}

// What the native process entry joins, the core splits back into exactly
// the same words.
TEST(CommandSplit, ArgumentsSurviveTheRoundTrip) {
    const std::vector<std::vector<std::string>> cases = {
        {"setup"},
        {"setup", ""},
        {"setup", "", "", ""},
        {"./my setup", "/auto", "out/x\" /log logs/injected.log \"y"},
        {"set\"up", "/auto", "out"},
        {"setup", "a b", "a\tb", " lead", "trail "},
        {"setup", "\"", "\"\"", "a\"", "\"a"},
        {"setup", "\\", "\\\\", "a\\", "a\\\\", "\\\"", "a\\ b\\", "\\\\\"\\\\"},
        {"setup", "C:\\Program Files\\", "--", "/quiet"},
        {"setup", "h\xC3\xA9 \xE6\x97\xA5", "it's"},
    };
    for (const auto& argv : cases) {
        std::vector<std::string> arguments(argv.begin() + 1, argv.end());
        EXPECT_EQ(RoundTrip(argv), arguments) << argv[argv.size() > 1 ? 1 : 0];
    }

    // Every word of up to five characters from the ones that matter.
    const char alphabet[] = {'a', ' ', '"', '\\', '\t'};
    std::vector<std::string> words = {""};
    for (size_t from = 0, length = 0; length < 5; length++) {
        size_t to = words.size();
        for (size_t k = from; k < to; k++) {
            for (char c : alphabet) words.push_back(words[k] + c);
        }
        from = to;
    }
    int failures = 0;
    for (size_t k = 0; k < words.size() && failures < 5; k++) {
        const std::vector<std::string> argv = {"setup", words[k], words[words.size() - 1 - k]};
        std::vector<std::string> back = RoundTrip(argv);
        if (back != std::vector<std::string>(argv.begin() + 1, argv.end())) {
            ADD_FAILURE() << "[" << argv[1] << "] [" << argv[2] << "]";
            failures++;
        }
    }
}
