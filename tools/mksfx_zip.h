// Checks that a ZIP archive is one the self-extractor can walk, and gathers
// what the stub record needs to know about it.
#pragma once

#include "tools/mksfx_bytes.h"

struct ArchiveFacts {
    uint32_t endRecordOffset;   // of the end-of-central-directory record, from the archive start
    uint64_t totalSize;         // sum of the entries' uncompressed sizes
    bool encrypted;             // some entry has bit 0 of its general flags set
};

// Throws BuildError naming the reason (and the entry) when the archive holds
// anything the stub cannot read.
ArchiveFacts CheckArchive(const Bytes& zip);
