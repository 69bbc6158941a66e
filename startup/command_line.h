// The self-extractor's switches.
#pragma once

#include "startup/sfx_context.h"

// The switch words, in the order of kSwitchWords; a switch seen sets bit
// (1 << its word) of sfx.switches.
enum SwitchWord : int {
    SWITCH_HELP,       // /? -h --help
    SWITCH_HELP_H,
    SWITCH_HELP_LONG,
    SWITCH_VERSION,    // --version
    SWITCH_INFO,       // -info: the information text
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

// Reads the switches of `arguments` (modified in place: the values it
// keeps pointers to are cut out with a NUL). An unknown switch or a missing
// value leaves sfx.badSwitch pointing at it and ends the reading.
void ReadSwitches(char* arguments);

// Takes one word at `p`, quoted or up to the next blank, and cuts it out
// with a NUL; returns where the text goes on, past blanks.
char* TakeWord(char* p, char** word);

// Applies /auto and /noauto, and the folder given to /auto, over the
// configured choices.
void ApplySwitches();
