// The licence that a self-extractor asks its user to accept (--license).
#pragma once

#include <string>

#include "builder/bytes.h"

// The licence block for the text in the file at `path`, as it follows the
// configuration strings: the text in UTF-8 with CR LF line ends (LF and CR
// alone become CR LF, an editor's byte order mark is dropped), then its
// length in four bytes. A file that cannot be read, is empty, is not UTF-8,
// holds control characters other than tabs and line ends, or takes more
// than LICENCE_TEXT_LIMIT bytes is a bad value of the option: one line
// ("mksfx: --license PATH: reason") and exit status 2.
Bytes ReadLicenceBlock(const std::string& path);

// What a self-extractor's licence `text` (as stored) is, for --list: its
// size and its first line that is not blank, a long one cut at a whole
// character.
std::string DescribeLicence(const Bytes& text);
