// The line that tells, on a terminal, how far packing has come: one line on
// standard error, rewritten in place ("mksfx: packing 12/1503: NAME"),
// fitted to the terminal's width, cleared when packing ends. Nothing at
// all when standard error is no terminal, so logs and pipes stay clean.
#pragma once

#include <cstddef>
#include <string>

// Starts the line for `total` files; `columns` is the terminal's width, 0
// for none (then every call here does nothing).
void StartProgressLine(size_t total, unsigned columns);

// A file begins (`name`, UTF-8, as it goes into the archive) or ends; any
// thread may call these. The line is rewritten at most ten times a second.
void ProgressFileStarted(const std::string& name);
void ProgressFileDone();

// Clears the line.
void EndProgressLine();

// The line as written for `done` of `total` files with `name`, at most
// `columns` - 1 columns wide (the last column would wrap on some
// terminals): the name shortened in the middle with "..." where needed, a
// wide (East Asian) character counted as two columns.
std::string FitProgressLine(size_t done, size_t total, const std::string& name, unsigned columns);
