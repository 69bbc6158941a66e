// Finished files closed off the extraction path.
//
// Setting a file's time and closing it are, on many systems, the slow part
// of a small file: a trip to a file server or to Wine's server, a virus
// scanner looking at the file as its handle closes. So once an entry's
// data are written and checked, its handle goes to a worker thread that
// stamps and closes it, while the walk goes on with the next entry. What
// must follow a close stays on the extraction's own thread, in the order
// the files came: a file that replaces another takes its name only once it
// is closed, and a close that failed ends the run with that file's name,
// the file removed (an old file it was to replace kept) and every file
// queued after it removed too, as if the run had stopped there. At most
// CLOSES_IN_FLIGHT files wait; the run's end and every message that ends
// it wait for all of them (settleRun), so the exit status, the program run
// afterwards and the user see only closed files.
#pragma once

#include "core/sfx_context.h"

// Hands the entry's open file (sfx.entry.outputFile, of its outputKind) to
// the worker with the time to give it (zero: none) and, for a file that
// replaces another, its temporary path. False when there is no worker (it
// could not be started): the caller closes the file itself. Ends the run
// when an earlier file's close failed, or when there is no memory to note
// the file's paths.
bool CloseOffPath(const FILETIME* time, const char* temporaryPath);

// Waits until every file handed over is closed and finishes them in order.
// False when one failed: its message is in sfx.report.messageBuffer.
bool SettleCloses();
