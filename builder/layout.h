// Writes an archive read by ReadZipArchive in the form the self-extractor
// walks: as one piece, or spread over the volumes of a spanned set.
#pragma once

#include <vector>

#include "builder/bytes.h"
#include "builder/zip.h"

struct ArchiveLayout {
    Bytes stream;                       // the archive as written, all volumes end to end
    std::vector<uint64_t> volumeEnds;   // where each volume's share of `stream` ends
    uint64_t endRecord;                 // where the end record starts in `stream`
};

// How many archive bytes each disk of a spanned set can take.
struct VolumeRoom {
    uint64_t first;    // disk 1, beside or behind the self-extractor
    uint64_t later;    // every further disk
    // Disk 1 is followed by zero bytes (a PE section's file alignment), so
    // it must end exactly at `first` or behind a complete record, where the
    // walk passes over zeros four at a time, never inside an entry's data.
    bool firstEndsAtRecord;
};

// The whole archive as one piece (one volume): every entry with real CRC and
// sizes in its local header, a 16-byte data descriptor where bit 3 is set,
// nothing in front of or between the entries, offsets counted from its first
// byte. An archive already in that form comes out unchanged.
ArchiveLayout WriteWalkableArchive(const Bytes& zip, const ZipArchive& archive);

// The archive as a spanned set: the spanning signature, then the entries as
// above, then the central directory and end record, cut into volumes of at
// most `room` bytes. No signature, header (a local header with its name,
// extra field and, for an encrypted entry, the 12-byte encryption header; a
// data descriptor with the last byte of the data before it; a central
// directory header; the end record with its comment) is cut; entry data is
// cut anywhere else. Disk numbers and offsets in the central directory and
// end record count disks from 0 and bytes from the start of each volume's
// share. Throws BuildError when a header does not fit on a disk, or the set
// would take more than 999 disks.
ArchiveLayout WriteSpannedArchive(const Bytes& zip, const ZipArchive& archive, const VolumeRoom& room);
