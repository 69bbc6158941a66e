// The archive walker: a walk over the records of the appended archive, from
// its first local header to its end record.
#pragma once

#include "core/sfx_context.h"

// What the walk does with each entry, called when the entry's local header
// (entry.localHeader) and name (names.entryName) are read: it takes the entry's data
// (ExtractEntry) or passes over them (PassOverEntryData). The walk passes
// over a data descriptor behind them.
typedef void (*EntryAction)();

// Walks the archive from its first record (of the first disk of a spanned
// set) to its end record, calling `takeEntry` for every entry; returns at
// the end, or ends the run at a damaged record.
void WalkArchive(EntryAction takeEntry);

// Passes over the current entry's data, across disks on a spanned set.
void PassOverEntryData();

// For an encrypted entry about to be written: reads its encryption header
// (fatal when short) and checks the password against it, which sets up the
// keys for its data. False at once, with nothing read, when no password
// was given.
bool CheckEntryPassword();

// After an AES entry's data: takes what the decoder left of them, reads the
// authentication code and tells whether it is the code of the data.
bool CheckAuthentication();

// Reads exactly `count` bytes from the input file into `buffer` and puts a NUL
// behind them; a short read is fatal.
void ReadExact(unsigned count, char* buffer);
