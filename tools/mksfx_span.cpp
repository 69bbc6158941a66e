#include "tools/mksfx_span.h"

#include <cstdio>
#include <filesystem>

#include "tools/mksfx_files.h"

namespace fs = std::filesystem;

namespace {

const char LABEL_FILE[] = ".windows-label";

void RemoveIfPresent(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) throw BuildError(path.string() + ": cannot remove this stale volume: " + ec.message());
}

}  // namespace

std::string SpannedSetNames::DiskFolder(unsigned disk) const {
    return (fs::path(folder) / ("disk" + std::to_string(disk))).string();
}

SpannedSetNames NameSpannedSet(const std::string& output) {
    fs::path path(output);
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        throw BuildError(output + ": names no file; a spanned set needs -o DIR/NAME.EXE to name its volumes");
    size_t dot = name.rfind('.');
    SpannedSetNames names;
    names.folder = path.parent_path().empty() ? "." : path.parent_path().string();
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
        fs::path folder = names.DiskFolder(disk);
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) throw BuildError(folder.string() + ": cannot create the folder: " + ec.message());
        for (const DiskFile& file : disks[disk - 1])
            WriteFileAtomically((folder / file.name).string(), file.bytes, file.executable);
        std::string label = VolumeLabel(disk);
        WriteFileAtomically((folder / LABEL_FILE).string(), Bytes(label.begin(), label.end()), false);
        for (const std::string& name : {names.ExeName(), names.ZipName()}) {
            bool written = false;
            for (const DiskFile& file : disks[disk - 1]) written |= file.name == name;
            if (!written) RemoveIfPresent(folder / name);
        }
    }
    for (unsigned disk = (unsigned)disks.size() + 1;; disk++) {
        fs::path folder = names.DiskFolder(disk);
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) break;
        for (const std::string& name : ours) RemoveIfPresent(folder / name);
        fs::remove(folder, ec);  // only when empty; anything else in it stays
    }
}
