// The abort question of the busy loop, shared with the main dialog. Windows
// build only.
#pragma once

// Asks "Abort unzip operation?" (No is the default); true on Yes.
bool AskAbortQuestion();

// Makes the busy loop report an abort when the message it is dispatching
// returns: the way a command handled mid-run stops the run, since only the
// loop's caller may leave for the error trap. Cleared before each run.
void RequestAbort(bool requested);
