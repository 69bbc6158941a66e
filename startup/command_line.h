// Reading the self-extractor's switches from its command line.
#pragma once

#include "core/switches.h"
#include "platform/command_split.h"

// Reads the switches of `arguments` (modified in place: words are decoded
// where they stand, and the values it keeps pointers to are cut out with a
// NUL). An unknown switch or one without its value is kept in
// sfx.config.badSwitch (the first of them); reading goes on past it.
void ReadSwitches(char* arguments);

// Applies /auto and /noauto, and the folder given to /auto, over the
// configured choices.
void ApplySwitches();
