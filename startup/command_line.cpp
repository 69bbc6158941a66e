// The switches of the command line. Each begins with "/" or "-" and is one
// word, in any case. "/auto" may be followed by the folder to unzip into,
// quoted or not (unquoted it runs up to the next switch, so it may hold
// blanks), or may carry it directly ("/autoC:\Out", upper-cased with the
// word); "/log" takes a file name; "--" ends the switches, and what follows
// it is handed on unchanged to the program run after extraction. Other
// words are passed over: the Windows stub always ignored what it did not
// know, and only the console refuses an unknown switch.
#include "startup/command_line.h"

#include "startup/unicode_text.h"

// The words after "/" or "-", upper-cased, in SwitchWord order.
static const char kSwitchWords[] = "?\0H\0-HELP\0-VERSION\0INFO\0AUTO\0NOAUTO\0QUIET\0LOG\0TEST\0LIST\0-\0";

static char* SkipBlanks(char* p) {
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

static char* WordEnd(char* p) {
    while (*p && *p != ' ' && *p != '\t') p++;
    return p;
}

static char Upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }

// The switch that `p` (its first character "/" or "-") up to `end` spells.
// AUTO also matches as the beginning of the word, its folder following.
static int MatchSwitch(const char* p, const char* end) {
    if (*p != '/' && *p != '-') return SWITCH_UNKNOWN;
    p++;
    const char* word = kSwitchWords;
    for (int n = 0; n < SWITCH_UNKNOWN; n++) {
        const char* q = p;
        while (*word && q < end && Upper(*q) == *word) q++, word++;
        if (!*word && (q == end || n == SWITCH_AUTO)) return n;
        while (*word++) {
        }
    }
    return SWITCH_UNKNOWN;
}

// A value: quoted, up to its closing quote; unquoted, up to the blank
// before the next switch (`toNextSwitch`) or the next blank. The value is
// cut out with a NUL; returns where reading goes on.
static char* TakeValue(char* p, char** value, bool toNextSwitch) {
    if (*p == '"') {
        *value = ++p;
        while (*p && *p != '"') p = NextChar(p);
    } else {
        *value = p;
        for (; *p; p = NextChar(p)) {
            if (*p != ' ' && *p != '\t') continue;
            if (!toNextSwitch) break;
            char* next = SkipBlanks(p);
            if (!*next || MatchSwitch(next, WordEnd(next)) != SWITCH_UNKNOWN) break;
        }
    }
    if (*p) *p++ = 0;
    return p;
}

char* TakeWord(char* p, char** word) { return SkipBlanks(TakeValue(p, word, false)); }

void ReadSwitches(char* arguments) {
    char* p = SkipBlanks(arguments);
    while (*p) {
        char* end = WordEnd(p);
        int word = MatchSwitch(p, end);
        if (word == SWITCH_UNKNOWN || (word == SWITCH_LOG && !*SkipBlanks(end))) {
            // Words that are no switch are passed over, as they always
            // were; the first unknown switch is kept for the console.
            if ((*p == '/' || *p == '-') && !sfx.badSwitch) sfx.badSwitch = p;
            if (*end) *end++ = 0;
            p = SkipBlanks(end);
            continue;
        }
        sfx.switches |= 1u << word;
        // The word is upper-cased in place, a folder joined to AUTO with it.
        for (char* c = p; c < end; c++) *c = Upper(*c);
        if (word == SWITCH_END) {
            sfx.passedArguments = SkipBlanks(end);
            return;
        }
        if (word == SWITCH_AUTO) {
            char* folder = p + 5;  // "/auto" and the folder that may follow directly
            if (folder == end) {
                folder = SkipBlanks(end);
                if (!*folder || MatchSwitch(folder, WordEnd(folder)) != SWITCH_UNKNOWN) {
                    p = folder;
                    continue;
                }
            }
            p = SkipBlanks(TakeValue(folder, &sfx.autoFolder, true));
            continue;
        }
        if (word == SWITCH_LOG) {
            p = TakeWord(SkipBlanks(end), &sfx.logPath);
            continue;
        }
        p = SkipBlanks(end);
    }
}

void ApplySwitches() {
    uint32_t seen = sfx.switches;
    if (seen & 1u << SWITCH_NOAUTO) sfx.autoMode = false;
    // Nobody answers the folder question of a quiet run or a check.
    if (seen & (1u << SWITCH_AUTO | 1u << SWITCH_QUIET | 1u << SWITCH_TEST | 1u << SWITCH_LIST)) sfx.autoMode = true;
    // A longer folder than the buffer holds is cut to its 260 characters.
    if (sfx.autoFolder && *sfx.autoFolder) lstrcpynA(sfx.targetFolder, sfx.autoFolder, PATH_BUFFER_SIZE);
}
