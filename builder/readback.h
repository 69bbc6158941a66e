// mksfx --list and --verify: a finished self-extractor read back the way
// its stub reads it.
#pragma once

#include <string>

// Prints the configuration (texts and flags) and the entries (name, size,
// packed size, method, date, encryption). Returns the exit status; throws
// BuildError ("PATH: reason") when the file is no self-extractor.
int ListSelfExtractor(const std::string& path);

// Makes the checks the stub makes at start-up (stub CRC, header check
// value, configuration block, end of archive, completion marker), walks the
// archive as the stub does, and decodes every entry, checking its CRC;
// encrypted entries need the password of `passwordFile`. Prints each check
// that passes; returns 0, or prints "mksfx: PATH: reason" and returns 1.
int VerifySelfExtractor(const std::string& path, const std::string& passwordFile);
