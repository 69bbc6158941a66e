// Paths and names as the builder shows them in its messages, and the names
// it refuses to put into an archive.
#pragma once

#include <string>

// A path as messages show it: control characters spelled \xNN, and every
// byte above 0x7F too when the path is not UTF-8.
std::string Shown(const std::string& path);

// Why the self-extractor would refuse a name component (one part of a path
// between separators), or "" when it takes it.
std::string NameProblem(const std::string& name);
