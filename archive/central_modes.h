// The Unix permissions an archive records for its entries, read from its
// central directory (the native self-extractor restores them; the Windows
// stub takes no notice of them and builds none of this).
//
// The walk reads local headers only, and they carry no permissions: an
// entry made on a Unix host keeps its mode word in the upper half of its
// external attributes in the central directory. LoadCentralModes reads the
// central directory of a one-file archive before a run; the walker hands
// over each entry's stored name and CRC as it reads its local header, and
// CurrentEntryMode answers for the entry being unzipped.
#pragma once

#include <stdint.h>

#ifdef SFX_ENTRY_MODES

// Reads and sorts the central directory that ends at the recorded end
// record; a spanned set (its directory lies on the last disk, reached only
// at the end of a run) or a directory that cannot be read gives no modes.
void LoadCentralModes();

// Lets the directory go: every entry gets the default mode again.
void FreeCentralModes();

// The walker's hand-over: the entry now being unzipped, by its name as
// stored in the local header and its CRC (unknown when a data descriptor
// holds it).
void NoteEntryForModes(const uint8_t* storedName, unsigned nameLength, uint32_t crc, bool crcKnown);

// The permission bits (setuid, setgid and sticky included) recorded for the
// file or folder at `windowsPath` that the current entry creates, or -1
// when none are: an entry of another host, a link or other special file,
// a folder the entry only passes through.
int CurrentEntryMode(const char* windowsPath, bool folder);

#else

inline void NoteEntryForModes(const uint8_t*, unsigned, uint32_t, bool) {}

#endif
