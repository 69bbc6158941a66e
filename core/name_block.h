// The name block: one allocation that holds the current entry's name and
// the paths made from it, names.nameRoom bytes a part. It grows to the longest
// name met and never shrinks, so an archive of short names keeps it small.
#pragma once

#include "core/sfx_context.h"

// Makes every part of the name block hold a name and extra field of
// `lengths` bytes together, with the Unzip-to folder in front; ends the run
// when there is no memory for it. The parts' contents are not kept when the
// block grows.
void ReserveNameRoom(unsigned lengths);

// The part where the folder this run last saw to exist is kept.
inline char* KnownFolderRoom() { return sfx.names.outputName + sfx.names.nameRoom; }

// The part where a name and its extra field are read (after the run, the
// installer puts its program's parameters together there).
inline char* NameReadingRoom() { return sfx.names.outputName + 2 * sfx.names.nameRoom; }

// The part where a temporary output file's path is made.
inline char* TemporaryPathRoom() { return sfx.names.outputName + 3 * sfx.names.nameRoom; }
