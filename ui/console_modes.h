// Unix permissions from the archive, for the native self-extractor.
#pragma once

// Reads the central directory of the archive and installs the entry-mode
// function of the POSIX layer for the run that follows; a spanned set, or
// an archive whose central directory cannot be read, gives default modes.
void LoadEntryModes();

// Applies the modes of the folders the run made and lets the table go.
void FinishEntryModes();
