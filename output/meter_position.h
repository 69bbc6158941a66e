// Where the meter stands: the share of the archive's bytes unzipped so far.
#pragma once

// Moves the meter to the position bytesDone stands for; with onlyWhenMoved,
// only when that is not the position it shows already.
void RefreshMeter(bool onlyWhenMoved = false);
