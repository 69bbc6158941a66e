// The files of a spanned set: one folder per disk beside the output.
//
// -o DIR/NAME.EXT gives, for disk n, the folder DIR/diskn/ holding the disk's
// files and `.windows-label`, the disk's volume label "PKBACK# 00n" (where
// Wine, and the native build, read the label of the drive that holds the
// self-extractor). Every file is named NAME with the upper-case extension the
// stub asks for when it forms a volume's name from its own: .EXE for the
// self-extractor, which start-up reopens on disk 1, and for .EXE volumes;
// .ZIP for .ZIP volumes.
#pragma once

#include <string>
#include <vector>

#include "builder/bytes.h"

struct DiskFile {
    std::string name;
    Bytes bytes;
    bool executable;
};

struct SpannedSetNames {
    std::string folder;   // DIR, the output's folder
    std::string stem;     // NAME, the output's file name without its extension

    std::string DiskFolder(unsigned disk) const;
    std::string ExeName() const { return stem + ".EXE"; }
    std::string ZipName() const { return stem + ".ZIP"; }
};

SpannedSetNames NameSpannedSet(const std::string& output);

// "PKBACK# 001" for disk 1.
std::string VolumeLabel(unsigned disk);

// Writes disk n's files and label into its folder, creating it. Volumes that
// an earlier build left behind are removed: the other kind's volume in each
// folder written, and the set's files (and the folder, once empty) in
// disk(N+1)/, disk(N+2)/, ... for as long as such folders exist.
void WriteDiskFolders(const SpannedSetNames& names, const std::vector<std::vector<DiskFile>>& disks);
