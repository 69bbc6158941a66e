// The name block: one allocation that holds the current entry's name and
// the paths made from it, nameRoom bytes a part. It grows to the longest
// name met and never shrinks, so an archive of short names keeps it small.
#pragma once

#include "core/sfx_context.h"

// Makes every part of the name block hold a name and extra field of
// `lengths` bytes together, with the Unzip-to folder in front; ends the run
// when there is no memory for it. The parts' contents are not kept when the
// block grows.
void ReserveNameRoom(unsigned lengths);

// The part where the folder this run last saw to exist is kept.
inline char* KnownFolderRoom() { return sfx.outputName + sfx.nameRoom; }

// The part where a name and its extra field are read.
inline char* NameReadingRoom() { return sfx.outputName + 2 * sfx.nameRoom; }

// The part where a temporary output file's path is made.
inline char* TemporaryPathRoom() { return sfx.outputName + 3 * sfx.nameRoom; }
