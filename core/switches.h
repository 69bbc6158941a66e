// The self-extractor's switches as the command line set them: what every
// layer asks of them (startup/command_line.cpp reads them).
#pragma once

#include "core/sfx_context.h"

// The switch words, in the order of kSwitchWords; a switch seen sets bit
// (1 << its word) of sfx.config.switches.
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
    SWITCH_OVERWRITE,  // replace existing files without asking
    SWITCH_ACCEPT,     // /accept --accept: the licence is accepted
    SWITCH_ACCEPT_LONG,
    SWITCH_END,        // "--": the rest goes to the program run afterwards
    SWITCH_UNKNOWN,
};

inline bool HasSwitch(SwitchWord word) { return (sfx.config.switches >> word) & 1; }
inline bool AskingForHelp() { return (sfx.config.switches & 7) != 0; }
inline bool LicenceAccepted() { return (sfx.config.switches & (3u << SWITCH_ACCEPT)) != 0; }
