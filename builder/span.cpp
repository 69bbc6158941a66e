#include "builder/span.h"

// Paths are UTF-8 here as everywhere in the builder: they become
// std::filesystem paths through u8path and come back through u8string, so
// that the Windows build, whose paths are UTF-16, converts them as UTF-8
// rather than in the ANSI code page.

#include <cstdio>
#include <filesystem>

#include "builder/files.h"

namespace fs = std::filesystem;

namespace {

const char LABEL_FILE[] = ".windows-label";

void RemoveIfPresent(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) throw BuildError(path.u8string() + ": cannot remove this stale volume: " + ec.message());
}

}  // namespace

std::string SpannedSetNames::DiskFolder(unsigned disk) const {
    return (fs::u8path(folder) / ("disk" + std::to_string(disk))).u8string();
}

SpannedSetNames NameSpannedSet(const std::string& output) {
    fs::path path = fs::u8path(output);
    std::string name = path.filename().u8string();
    if (name.empty() || name == "." || name == "..")
        throw BuildError(output + ": names no file; a spanned set needs -o DIR/NAME.EXE to name its volumes");
    size_t dot = name.rfind('.');
    SpannedSetNames names;
    names.folder = path.parent_path().empty() ? "." : path.parent_path().u8string();
    names.stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    return names;
}

std::string VolumeLabel(unsigned disk) {
    char label[32];
    std::snprintf(label, sizeof label, "PKBACK# %03u", disk);
    return label;
}

void WriteDiskFolders(const SpannedSetNames& names, const std::vector<std::vector<DiskFile>>& disks) {
    const std::string ours[] = {names.ExeName(), names.ZipName(), LABEL_FILE};
    for (unsigned disk = 1; disk <= disks.size(); disk++) {
        fs::path folder = fs::u8path(names.DiskFolder(disk));
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) throw BuildError(folder.u8string() + ": cannot create the folder: " + ec.message());
        for (const DiskFile& file : disks[disk - 1])
            WriteFileAtomically((folder / fs::u8path(file.name)).u8string(), file.bytes, file.executable);
        std::string label = VolumeLabel(disk);
        WriteFileAtomically((folder / LABEL_FILE).u8string(), Bytes(label.begin(), label.end()), false);
        for (const std::string& name : {names.ExeName(), names.ZipName()}) {
            bool written = false;
            for (const DiskFile& file : disks[disk - 1]) written |= file.name == name;
            if (!written) RemoveIfPresent(folder / fs::u8path(name));
        }
    }
    for (unsigned disk = (unsigned)disks.size() + 1;; disk++) {
        fs::path folder = fs::u8path(names.DiskFolder(disk));
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) break;
        for (const std::string& name : ours) RemoveIfPresent(folder / fs::u8path(name));
        fs::remove(folder, ec);  // only when empty; anything else in it stays
    }
}
