// The switches of the command line. Each begins with "/" or "-" and is one
// word written without quotes, in any case; words are read as Windows
// programs read them (command_split.cpp), so a value holds whatever its
// quotes and backslashes spell and never becomes a switch. "/auto" may be followed by the folder to unzip into: a word
// with quotes, or unquoted words up to the next switch, blanks included; or
// it may carry it directly ("/autoC:\Out", upper-cased with the word).
// "/log" takes a file name; "--" ends the switches, and what follows it is
// handed on unchanged to the program run after extraction. Other words are
// passed over: the Windows stub always ignored what it did not know, and
// only the console refuses an unknown switch.
#include "startup/command_line.h"

// The words after "/" or "-", upper-cased, in SwitchWord order.
static const char kSwitchWords[] = "?\0H\0-HELP\0-VERSION\0INFO\0AUTO\0NOAUTO\0QUIET\0LOG\0TEST\0LIST\0OVERWRITE\0ACCEPT\0-ACCEPT\0-\0";

static char Upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }

// The switch the word at `p` spells. Only a word that begins with "/" or
// "-" can be one, and its name is written without quotes: the text is
// compared as it stands. AUTO and NOAUTO also match as the beginning of a
// word: AUTO's folder may follow directly, and any word that begins with
// NOAUTO clears unattended mode.
static int SwitchAt(const char* p) {
    if (*p != '/' && *p != '-') return SWITCH_UNKNOWN;
    const char* name = kSwitchWords;
    for (int n = 0; n < SWITCH_UNKNOWN; n++) {
        const char* q = p + 1;
        while (*name && Upper(*q) == *name) q++, name++;
        if (!*name && (!*q || *q == ' ' || *q == '\t' || n == SWITCH_AUTO || n == SWITCH_NOAUTO)) return n;
        while (*name++) {
        }
    }
    return SWITCH_UNKNOWN;
}

// The end of the word at `p` when it holds no quote (it is then its own
// text); null when it holds one.
static char* PlainWordEnd(char* p) {
    for (; *p && *p != ' ' && *p != '\t'; p++) {
        if (*p == '"') return nullptr;
    }
    return p;
}

// The folder of /auto from the unquoted word at `p` on: the words without
// quotes that follow it up to the next switch join it, with the blanks
// between them. Cut out with a NUL; returns where reading goes on.
static char* TakeFolderRun(char* p) {
    sfx.config.autoFolder = p;
    char* end = PlainWordEnd(p);
    for (;;) {
        char* next = SkipBlanks(end);
        char* nextEnd = *next && SwitchAt(next) == SWITCH_UNKNOWN ? PlainWordEnd(next) : nullptr;
        if (!nextEnd) break;
        end = nextEnd;
    }
    if (!*end) return end;
    *end = 0;
    return SkipBlanks(end + 1);
}

// /auto at `p` and its folder, joined to it or following it; returns where
// reading goes on.
static char* TakeAuto(char* p) {
    sfx.config.switches |= 1u << SWITCH_AUTO;
    char* end = PlainWordEnd(p);
    if (end) {
        // Without quotes the word is its own text. It is upper-cased in
        // place, a folder joined to it with it, and that folder runs on over
        // the words after it, as a folder that follows the word does.
        for (char* c = p; c < end; c++) *c = Upper(*c);
        if (p + 5 < end) return TakeFolderRun(p + 5);
        p = SkipBlanks(end);
    } else {
        char* word;
        p = TakeWord(p, &word);
        for (char* c = word; *c; c++) *c = Upper(*c);
        // A folder joined to a word with quotes is that word's rest alone.
        if (word[5]) {
            sfx.config.autoFolder = word + 5;
            return p;
        }
    }
    // The folder may follow as words of their own, unless a switch does.
    if (!*p || SwitchAt(p) != SWITCH_UNKNOWN) return p;
    if (PlainWordEnd(p)) return TakeFolderRun(p);
    return TakeWord(p, &sfx.config.autoFolder);
}

// "-info", in exactly this case, asks for the information text anywhere in
// a word that is no value: "x-infox" counts, a folder "D:\my-info" does not.
static const char kInfoOption[] = "-info";

static void NoteInfoOption(const char* word) {
    for (const char* p = word; *p; p++) {
        int k = 0;
        while (kInfoOption[k] && p[k] == kInfoOption[k]) k++;
        if (!kInfoOption[k]) sfx.config.switches |= 1u << SWITCH_INFO;
    }
}

void ReadSwitches(char* arguments) {
    char* p = SkipBlanks(arguments);
    while (*p) {
        int n = SwitchAt(p);
        if (n == SWITCH_AUTO) {
            p = TakeAuto(p);
            continue;
        }
        char* word;
        p = TakeWord(p, &word);
        NoteInfoOption(word);
        if (n == SWITCH_INFO) continue;  // in its own case only
        if (n == SWITCH_LOG && !*p) n = SWITCH_UNKNOWN;  // no file follows
        if (n == SWITCH_UNKNOWN) {
            // Words that are no switch are passed over, as they always
            // were; the first that looks like one is kept for the console.
            if ((*word == '/' || *word == '-') && !sfx.config.badSwitch) sfx.config.badSwitch = word;
            continue;
        }
        sfx.config.switches |= 1u << n;
        if (n == SWITCH_END) {
            sfx.config.passedArguments = p;
            return;
        }
        if (n == SWITCH_LOG) p = TakeWord(p, &sfx.config.logPath);
    }
}

void ApplySwitches() {
    uint32_t seen = sfx.config.switches;
    if (seen & 1u << SWITCH_NOAUTO) sfx.config.autoMode = false;
    // Nobody answers the folder question of a quiet run or a check.
    if (seen & (1u << SWITCH_AUTO | 1u << SWITCH_QUIET | 1u << SWITCH_TEST | 1u << SWITCH_LIST)) sfx.config.autoMode = true;
    // A longer folder than the buffer holds is cut to its 260 characters.
    if (sfx.config.autoFolder && *sfx.config.autoFolder) lstrcpynA(sfx.config.targetFolder, sfx.config.autoFolder, PATH_BUFFER_SIZE);
}
