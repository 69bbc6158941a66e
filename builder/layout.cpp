// Laying the archive out for the walk, on one disk or several.
//
// The archive is cut into units: runs of bytes that must stay on one disk
// (signatures and headers, which the stub reads with exact reads that do not
// go on to the next disk) and entry data, which the stub's reader follows
// across a disk change. Units are placed front to back, each disk filled as
// far as it goes; a unit that must stay whole and does not fit opens the
// next disk. When every unit has its place, the central directory headers
// and the end record get their disk numbers and offsets.
//
// What the stub reads straight from the file on the disk where a local
// header lies: the name and extra field, the 12-byte encryption header of an
// encrypted entry (an AES entry's salt and password verifier), and the
// data of a folder entry, which it passes over with a plain seek. Behind
// the data it passes over the 16-byte data descriptor with a plain seek
// too, so the descriptor must lie on the disk where the data ends; it is
// kept together with the data's last byte, so that it never opens a disk
// on its own (the walk would read it as signatures there).
#include "builder/layout.h"

#include <algorithm>
#include <string>

#include "core/zip_format.h"

namespace {

const uint32_t MAX_DISKS = 999;  // the label "PKBACK# NNN" has three digits

struct Unit {
    Bytes bytes;                     // built here: headers and records
    const uint8_t* data = nullptr;   // or a run of entry data in the input
    size_t dataLength = 0;
    bool whole = true;               // must lie on one disk
    bool endsRecord = false;         // a complete record ends behind it
    std::string what;                // names the unit in messages

    uint64_t length() const { return data ? dataLength : bytes.size(); }
};

struct Units {
    std::vector<Unit> list;
    std::vector<size_t> localHeader;   // per entry, in file order: its local header's unit
    std::vector<size_t> central;       // per central directory header, in directory order
    std::vector<size_t> entryCentral;  // per entry, in file order: its central directory header's unit
    size_t endRecord = 0;
};

void AddWhole(Units& u, Bytes bytes, bool endsRecord, std::string what) {
    Unit unit;
    unit.bytes = std::move(bytes);
    unit.endsRecord = endsRecord;
    unit.what = std::move(what);
    u.list.push_back(std::move(unit));
}

void AddData(Units& u, const Bytes& zip, size_t at, size_t length, bool endsRecord) {
    Unit unit;
    unit.data = zip.data() + at;
    unit.dataLength = length;
    unit.whole = false;
    unit.endsRecord = endsRecord;
    u.list.push_back(std::move(unit));
}

Bytes Descriptor(const ZipEntry& e) {
    Bytes d = SignatureBytes(SIG_DATA_DESCRIPTOR);
    Append32(d, e.crc);
    Append32(d, e.packed);
    Append32(d, e.size);
    return d;
}

void AddEntry(Units& u, const Bytes& zip, const ZipEntry& e) {
    std::string name = "'" + ShownName(e.name) + "'";
    Bytes head = e.localRecord;
    size_t at = e.dataStart, left = e.packed;
    size_t kept = e.isFolder() ? left : e.EncryptionHeader();
    AppendRange(head, zip, at, kept);
    at += kept;
    left -= kept;

    u.localHeader.push_back(u.list.size());
    if (left == 0) {
        if (e.hasDescriptor()) {
            Bytes d = Descriptor(e);
            head.insert(head.end(), d.begin(), d.end());
        }
        AddWhole(u, std::move(head), true, "the local header of " + name);
        return;
    }
    AddWhole(u, std::move(head), false, "the local header of " + name);
    if (!e.hasDescriptor()) {
        AddData(u, zip, at, left, true);
        return;
    }
    if (left > 1) AddData(u, zip, at, left - 1, false);
    Bytes tail;
    AppendRange(tail, zip, at + left - 1, 1);
    Bytes d = Descriptor(e);
    tail.insert(tail.end(), d.begin(), d.end());
    AddWhole(u, std::move(tail), true, "the data descriptor of " + name);
}

Units CutIntoUnits(const Bytes& zip, const ZipArchive& archive, bool spanned) {
    Units u;
    if (spanned) AddWhole(u, SignatureBytes(SIG_SPANNING), true, "the spanning signature");
    for (const ZipEntry& e : archive.entries) AddEntry(u, zip, e);

    std::vector<size_t> byDirectory(archive.entries.size());
    for (size_t i = 0; i < archive.entries.size(); i++) byDirectory[archive.centralOrder[i]] = i;
    u.entryCentral.resize(archive.entries.size());
    for (size_t i : byDirectory) {
        const ZipEntry& e = archive.entries[i];
        Bytes header;
        AppendRange(header, zip, e.centralHeader, e.centralLength);
        u.entryCentral[i] = u.list.size();
        u.central.push_back(u.list.size());
        AddWhole(u, std::move(header), true, "the central directory header of '" + ShownName(e.name) + "'");
    }
    Bytes end;
    AppendRange(end, zip, archive.endRecord, archive.endRecordLength);
    u.endRecord = u.list.size();
    AddWhole(u, std::move(end), true, "the end record with its comment");
    return u;
}

struct Placement {
    std::vector<uint64_t> unitStart;
    std::vector<uint64_t> volumeEnds;
    uint64_t lastRecordEndOnFirst = 0;   // 0: no record ends on disk 1
};

Placement Place(const Units& u, uint64_t firstRoom, uint64_t laterRoom) {
    Placement p;
    uint64_t pos = 0, volumeStart = 0, room = firstRoom;
    auto nextDisk = [&] {
        p.volumeEnds.push_back(pos);
        volumeStart = pos;
        room = laterRoom;
    };
    for (const Unit& unit : u.list) {
        uint64_t left = unit.length();
        if (unit.whole) {
            if (left > laterRoom)
                throw BuildError(unit.what + " takes " + std::to_string(left) + " bytes, which must stay on one "
                                 "disk, but a disk holds " + std::to_string(laterRoom) + " (--span)");
            if (pos - volumeStart + left > room) nextDisk();
            p.unitStart.push_back(pos);
            pos += left;
        } else {
            p.unitStart.push_back(pos);
            while (left) {
                if (pos - volumeStart == room) nextDisk();
                uint64_t take = std::min(room - (pos - volumeStart), left);
                pos += take;
                left -= take;
            }
        }
        if (p.volumeEnds.empty() && unit.endsRecord) p.lastRecordEndOnFirst = pos;
    }
    p.volumeEnds.push_back(pos);
    return p;
}

// Fills in where every local header and the central directory landed.
void PatchDirectory(Units& u, const Placement& p) {
    auto diskOf = [&](uint64_t offset) {
        return (uint32_t)(std::upper_bound(p.volumeEnds.begin(), p.volumeEnds.end(), offset) - p.volumeEnds.begin());
    };
    auto offsetOnDisk = [&](uint64_t offset) {
        uint32_t disk = diskOf(offset);
        uint64_t onDisk = offset - (disk ? p.volumeEnds[disk - 1] : 0);
        if (onDisk > 0xFFFFFFFE) throw BuildError("the archive would exceed 4 GiB, which needs ZIP64");
        return (uint32_t)onDisk;
    };
    std::vector<uint32_t> directoryDisks;
    for (size_t i = 0; i < u.localHeader.size(); i++) {
        uint64_t local = p.unitStart[u.localHeader[i]];
        Bytes& header = u.list[u.entryCentral[i]].bytes;
        Put16(header, CENTRAL_DISK, diskOf(local));
        Put32(header, CENTRAL_LOCAL_OFFSET, offsetOnDisk(local));
    }
    uint64_t end = p.unitStart[u.endRecord];
    uint64_t directory = p.unitStart[u.central.front()];
    uint32_t entriesHere = 0;
    for (size_t c : u.central) entriesHere += diskOf(p.unitStart[c]) == diskOf(end);
    Bytes& record = u.list[u.endRecord].bytes;
    Put16(record, END_DISK, diskOf(end));
    Put16(record, END_CENTRAL_DISK, diskOf(directory));
    Put16(record, END_ENTRIES_HERE, entriesHere);
    Put32(record, END_CENTRAL_OFFSET, offsetOnDisk(directory));
}

ArchiveLayout Assemble(const Units& u, const Placement& p) {
    ArchiveLayout layout;
    layout.stream.reserve(p.volumeEnds.back());
    for (const Unit& unit : u.list) {
        if (unit.data)
            layout.stream.insert(layout.stream.end(), unit.data, unit.data + unit.dataLength);
        else
            layout.stream.insert(layout.stream.end(), unit.bytes.begin(), unit.bytes.end());
    }
    layout.volumeEnds = p.volumeEnds;
    layout.endRecord = p.unitStart[u.endRecord];
    return layout;
}

}  // namespace

ArchiveLayout WriteWalkableArchive(const Bytes& zip, const ZipArchive& archive) {
    Units u = CutIntoUnits(zip, archive, false);
    Placement p = Place(u, UINT64_MAX, UINT64_MAX);
    PatchDirectory(u, p);
    return Assemble(u, p);
}

ArchiveLayout WriteSpannedArchive(const Bytes& zip, const ZipArchive& archive, const VolumeRoom& room) {
    Units u = CutIntoUnits(zip, archive, true);
    Placement p = Place(u, room.first, room.later);
    uint64_t firstEnd = p.volumeEnds.front();
    bool firstEndsWell = p.volumeEnds.size() == 1 || firstEnd == room.first || firstEnd == p.lastRecordEndOnFirst;
    if (room.firstEndsAtRecord && !firstEndsWell) p = Place(u, p.lastRecordEndOnFirst, room.later);
    if (p.volumeEnds.front() == 0)
        throw BuildError("disk 1 has room for " + std::to_string(room.first) +
                         " archive bytes beside the self-extractor, too few for " + u.list.front().what);
    if (p.volumeEnds.size() > MAX_DISKS)
        throw BuildError("the set would take " + std::to_string(p.volumeEnds.size()) + " disks; at most " +
                         std::to_string(MAX_DISKS) + " are supported");
    PatchDirectory(u, p);
    return Assemble(u, p);
}
