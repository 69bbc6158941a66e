// The switches of the command line, and how /auto and /noauto apply.
#include <gtest/gtest.h>

#include <string>

#include "startup/command_line.h"

namespace {

std::string OrEmpty(const char* text) { return text ? text : "(none)"; }

struct Read {
    uint32_t switches;
    std::string autoFolder, logPath, passed, bad;
};

Read ReadOf(const char* arguments, std::string& buffer) {
    buffer = arguments;
    sfx.config.switches = 0;
    sfx.config.autoFolder = sfx.config.logPath = sfx.config.passedArguments = sfx.config.badSwitch = nullptr;
    ReadSwitches(&buffer[0]);
    return {sfx.config.switches, OrEmpty(sfx.config.autoFolder), OrEmpty(sfx.config.logPath), OrEmpty(sfx.config.passedArguments),
            OrEmpty(sfx.config.badSwitch)};
}

constexpr uint32_t Bit(SwitchWord word) { return 1u << word; }

const std::string none = "(none)";

struct ReadCase {
    const char* arguments;
    uint32_t switches;
    std::string autoFolder, logPath, passed, bad;
};

template <size_t N>
void ExpectReads(const ReadCase (&cases)[N]) {
    for (const ReadCase& c : cases) {
        std::string buffer;
        Read got = ReadOf(c.arguments, buffer);
        EXPECT_EQ(got.switches, c.switches) << c.arguments;
        EXPECT_EQ(got.autoFolder, c.autoFolder) << c.arguments;
        EXPECT_EQ(got.logPath, c.logPath) << c.arguments;
        EXPECT_EQ(got.passed, c.passed) << c.arguments;
        EXPECT_EQ(got.bad, c.bad) << c.arguments;
    }
}

}  // namespace

TEST(CommandLine, ReadsSwitchesAndTheirValues) {
    const ReadCase cases[] = {
        {"", 0, none, none, none, none},
        {" /auto", Bit(SWITCH_AUTO), none, none, none, none},
        {" -AUTO  ", Bit(SWITCH_AUTO), none, none, none, none},
        {" /Noauto", Bit(SWITCH_NOAUTO), none, none, none, none},
        // The folder: quoted, unquoted up to the next switch, or attached.
        {" /auto C:\\My Files\\Out", Bit(SWITCH_AUTO), "C:\\My Files\\Out", none, none, none},
        {" /auto \"C:\\My Files\\Out\" /quiet", Bit(SWITCH_AUTO) | Bit(SWITCH_QUIET), "C:\\My Files\\Out", none,
         none, none},
        {" /auto C:\\a b /log x.log /test", Bit(SWITCH_AUTO) | Bit(SWITCH_LOG) | Bit(SWITCH_TEST), "C:\\a b",
         "x.log", none, none},
        {" /autoX", Bit(SWITCH_AUTO), "X", none, none, none},
        {" /autoout", Bit(SWITCH_AUTO), "OUT", none, none, none},
        {" /auto /tmp/out", Bit(SWITCH_AUTO), "/tmp/out", none, none, none},
        {" /auto /quiet", Bit(SWITCH_AUTO) | Bit(SWITCH_QUIET), none, none, none, none},
        {" /quiet /auto", Bit(SWITCH_QUIET) | Bit(SWITCH_AUTO), none, none, none, none},
        {" /auto out /Overwrite", Bit(SWITCH_AUTO) | Bit(SWITCH_OVERWRITE), "out", none, none, none},
        {" /overwrites", 0, none, none, none, "/overwrites"},
        // /log takes one word or a quoted name.
        {" /log \"C:\\log files\\run.log\" /quiet", Bit(SWITCH_LOG) | Bit(SWITCH_QUIET), none,
         "C:\\log files\\run.log", none, none},
        {" /LOG", 0, none, none, none, "/LOG"},
        {" /? -h --help --version -info /list", Bit(SWITCH_HELP) | Bit(SWITCH_HELP_H) | Bit(SWITCH_HELP_LONG) |
         Bit(SWITCH_VERSION) | Bit(SWITCH_INFO) | Bit(SWITCH_LIST), none, none, none, none},
        // "--" ends the switches; the rest stays exactly as given.
        {" /auto -- a \"b c\" /quiet", Bit(SWITCH_AUTO) | Bit(SWITCH_END), none, none, "a \"b c\" /quiet", none},
        {" --", Bit(SWITCH_END), none, none, "", none},
        // Other words are passed over; the first unknown switch is kept.
        {" /quite /quiet /tset", Bit(SWITCH_QUIET), none, none, none, "/quite"},
        {" /aut", 0, none, none, none, "/aut"},
        {" x-auto /test", Bit(SWITCH_TEST), none, none, none, none},
        {" /infox", 0, none, none, none, "/infox"},
        // Any word that begins with NOAUTO clears unattended mode, as AUTO is a prefix too.
        {" /NOAUTOX -noauto.", Bit(SWITCH_NOAUTO), none, none, none, none},
    };
    ExpectReads(cases);
}

// Words are read as Windows programs read them: what is quoted or escaped
// stays in its value, and no value becomes a switch.
TEST(CommandLine, ValuesKeepTheirQuotesBackslashesAndBlanks) {
    const uint32_t AUTO = Bit(SWITCH_AUTO), LOG = Bit(SWITCH_LOG), QUIET = Bit(SWITCH_QUIET);
    const ReadCase cases[] = {
        // The native build quotes a word with a quote in it so; the quotes
        // inside stay in the folder, and "/log" with them.
        {" /auto \"out/x\\\" /log logs/injected.log \\\"y\"", AUTO, "out/x\" /log logs/injected.log \"y", none,
         none, none},
        {" /log \"a \\\"b\\\".log\" /quiet", LOG | QUIET, none, "a \"b\".log", none, none},
        // Backslashes are themselves, but before a quote.
        {" /auto \"C:\\My Files\\\\\" /quiet", AUTO | QUIET, "C:\\My Files\\", none, none, none},
        {" /auto C:\\a\\ /quiet", AUTO | QUIET, "C:\\a\\", none, none, none},
        {" /log a\\\\\"b c\"", LOG, none, "a\\b c", none, none},
        // A quoted folder is one word; unquoted words run up to the next
        // switch, or the next word with quotes.
        {" /auto \"a b\" c /quiet", AUTO | QUIET, "a b", none, none, none},
        {" /auto a\tb  c \"d\" /quiet", AUTO | QUIET, "a\tb  c", none, none, none},
        {" /auto a\"b c\"", AUTO, "ab c", none, none, none},
        {" /auto\"C:\\My Files\" /quiet", AUTO | QUIET, "C:\\MY FILES", none, none, none},
        {" /autoC:\\My Files /quiet", AUTO | QUIET, "C:\\MY Files", none, none, none},
        // A word that begins with a quote is a value, never a switch.
        {" /auto \"/quiet\"", AUTO, "/quiet", none, none, none},
        {" /auto x \"--\" /quiet", AUTO | QUIET, "x", none, none, "--"},
        {" \"/quiet\" \"\"", 0, none, none, none, "/quiet"},
        {" /auto \"\" /quiet", AUTO | QUIET, "", none, none, none},
        {" /log \"\"", LOG, none, "", none, none},
        // After "--" nothing is decoded.
        {" /auto -- \"a \\\"b\\\"\" c\\ \"\"", AUTO | Bit(SWITCH_END), none, none, "\"a \\\"b\\\"\" c\\ \"\"", none},
        {" /log x.log \"--\" -- /quiet", LOG | Bit(SWITCH_END), none, "x.log", "/quiet", "--"},
    };
    ExpectReads(cases);
}

TEST(CommandLine, AppliesAutoOverTheConfiguredChoice) {
    struct Case {
        const char* arguments;
        bool autoBefore;
        bool autoAfter;
        const char* folder;  // the folder afterwards ("cfg" when unchanged)
    } cases[] = {
        {"", true, true, "cfg"},
        {"", false, false, "cfg"},
        {" /auto", false, true, "cfg"},
        {" /auto D:\\Out", false, true, "D:\\Out"},
        {" /noauto", true, false, "cfg"},
        {" -NoAutoX", true, false, "cfg"},
        // Nobody answers the folder question of a quiet run or a check.
        {" /noauto /quiet", true, true, "cfg"},
        {" /test", false, true, "cfg"},
        {" /list", false, true, "cfg"},
    };
    for (const Case& c : cases) {
        std::string buffer;
        ReadOf(c.arguments, buffer);
        sfx.config.autoMode = c.autoBefore;
        lstrcpyA(sfx.config.targetFolder, "cfg");
        ApplySwitches();
        EXPECT_EQ(sfx.config.autoMode, c.autoAfter) << c.arguments;
        EXPECT_STREQ(sfx.config.targetFolder, c.folder) << c.arguments;
    }
    sfx.config.switches = 0;
}
