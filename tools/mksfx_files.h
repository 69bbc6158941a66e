// Reading the builder's inputs and writing its outputs.
#pragma once

#include <string>

#include "tools/mksfx_bytes.h"

// The whole file; `what` names it in the error ("stub", "archive").
Bytes ReadFile(const std::string& path, const char* what);

// Writes next to the target and renames over it, so that a failed build
// never leaves a half-written file under the target's name.
void WriteFileAtomically(const std::string& path, const Bytes& data, bool executable);
