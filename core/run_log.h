// The run log of /log FILE: one line per file, per question with its answer,
// and per error, in UTF-8, appended and written as the run goes.
#pragma once

#include "core/sfx_context.h"

// Opens the log named by /log (a relative name is taken from the current
// folder, so this comes before start-up changes it); false when it cannot be
// opened. Without /log, there is nothing to do.
bool OpenRunLog();

// Writes `text`, then `more` when it is not null, as one line: the line
// breaks inside become blanks.
void LogLine(const char* text, const char* more = nullptr);

// "N file(s) unzipped successfully", or tested, in messageBuffer.
const char* RunSummary();
