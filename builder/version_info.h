// The VERSIONINFO resource: what a file's Details tab shows.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "builder/bytes.h"

using VersionFields = std::vector<std::pair<std::string, std::string>>;  // key, UTF-8 value

// Takes one "KEY=VALUE" of --version-info into `fields` (a key given again
// replaces its value). Throws OptionValueError for an unknown key, a missing "=",
// or a value that is not UTF-8 or is longer than 255 characters.
void AddVersionField(VersionFields& fields, const std::string& keyValue);

// The resource: the fixed part (FileVersion and ProductVersion as numbers
// where they read as up to four dotted numbers, else 0) and one string
// table, U.S. English in UTF-16, with the fields in the order of the keys'
// table.
Bytes BuildVersionInfo(const VersionFields& fields);

// The strings of a VERSIONINFO resource, in its order; empty when it
// cannot be read.
VersionFields ReadVersionStrings(const Bytes& resource);
