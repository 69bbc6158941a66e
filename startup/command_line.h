// The self-extractor's switches, and the words of a command line.
#pragma once

#include "startup/sfx_context.h"

// The switch words, in the order of kSwitchWords; a switch seen sets bit
// (1 << its word) of sfx.switches.
enum SwitchWord : int {
    SWITCH_HELP,       // /? -h --help
    SWITCH_HELP_H,
    SWITCH_HELP_LONG,
    SWITCH_VERSION,    // --version
    SWITCH_INFO,       // -info (in this case, anywhere in a word): the information text
    SWITCH_AUTO,       // /auto [folder]
    SWITCH_NOAUTO,
    SWITCH_QUIET,      // no window; questions take the answer that loses nothing
    SWITCH_LOG,        // /log FILE
    SWITCH_TEST,       // check every entry, write nothing
    SWITCH_LIST,       // list the entries
    SWITCH_END,        // "--": the rest goes to the program run afterwards
    SWITCH_UNKNOWN,
};

inline bool HasSwitch(SwitchWord word) { return (sfx.switches >> word) & 1; }
inline bool AskingForHelp() { return (sfx.switches & 7) != 0; }

// Reads the switches of `arguments` (modified in place: words are decoded
// where they stand, and the values it keeps pointers to are cut out with a
// NUL). An unknown switch or one without its value is kept in
// sfx.badSwitch (the first of them); reading goes on past it.
void ReadSwitches(char* arguments);

// Applies /auto and /noauto, and the folder given to /auto, over the
// configured choices.
void ApplySwitches();

// The words of a command line, read by the rules Windows programs use
// (startup/command_split.cpp).

// `p` past blanks.
char* SkipBlanks(char* p);

// Takes the word at `p` (blanks before it skipped), decodes it in place
// (a word is never longer than its text) and cuts it out with a NUL;
// returns where the text goes on, past blanks. At the end of the text the
// word is empty: a caller tells an empty word ("") from none by `*p`.
char* TakeWord(char* p, char** word);
