// The file an entry is written to, from its creation to the name it keeps.
//
// A new file is created under the entry's name, exclusively. A file that
// is there already is replaced only by a complete, checked one: the data go
// to a temporary file in the same folder, which takes the old file's name
// only when every check has passed. Whatever ends an entry early (a failed
// write, a wrong password, damaged data, the user's abort) removes what was
// written, so no partial file stands under the entry's name and an old
// file stays as it was.
#pragma once

#include "core/sfx_context.h"
#include "output/output_kind.h"

// Opens the output file for the entry whose composed path names.outputName
// holds, asking before an existing file is replaced. False: the user
// answered No, and the entry is passed over. Cancel ends the run; so does
// a file that cannot be created, named in the message.
bool OpenOutputFile();

// Ends the entry's file. An `intact` one gets the entry's date and time,
// is closed and takes its name; a damaged one replaces nothing: a new file
// stays for the user to look at, without the recorded date and time, so
// that it does not look complete, and a temporary file is removed. A close
// or rename that fails ends the run with the file's name.
void FinishOutputFile(bool intact);

// Closes and removes the file of an entry that did not finish: the
// extraction run calls this when a fatal error or an abort ends it.
void AbandonOutputFile();
