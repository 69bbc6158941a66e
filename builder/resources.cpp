// A resource tree has three levels of directories: type, then name (here
// always a number), then language, whose entries point to 16-byte data
// entries (the data's address, its size, a code page). Each directory is a
// 16-byte header (the counts of named and numbered entries at 12 and 14)
// and 8-byte entries (the number, then the offset of a subdirectory with
// the high bit set, or of a data entry), numbered entries in rising order.
// Offsets count from the tree's start, data addresses are RVAs.
//
// The tree is written whole into a section of its own, directories first,
// then the data entries, then the data (each on an 8-byte boundary), with
// no time stamp: the same inputs give the same bytes.
#include "builder/resources.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "builder/icon_file.h"
#include "builder/pe.h"

namespace {

enum : uint32_t {
    RT_ICON_TYPE = 3,
    RT_GROUP_ICON_TYPE = 14,
    RT_VERSION_TYPE = 16,
    RT_MANIFEST_TYPE = 24,
    DIRECTORY_HEADER = 16,
    DIRECTORY_ENTRY = 8,
    DATA_ENTRY = 16,
    SUBDIRECTORY = 0x80000000,
    MAX_DIRECTORY_ENTRIES = 4096,
    MAX_RESOURCES = 65536,
};

const char RESOURCE_SECTION_NAME[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
const char AS_INVOKER[] = "level=\"asInvoker\"";
const char REQUIRE_ADMINISTRATOR[] = "level=\"requireAdministrator\"";

struct Resource {
    uint32_t type, id, language;
    Bytes data;
};

bool operator<(const Resource& a, const Resource& b) {
    return std::tie(a.type, a.id, a.language) < std::tie(b.type, b.id, b.language);
}

// The entries of the directory at `at` in the tree `tree`.
std::vector<std::pair<uint32_t, uint32_t>> Entries(const Bytes& tree, size_t at) {
    size_t count = (size_t)Get16(tree, at + 12) + Get16(tree, at + 14);
    if (count > MAX_DIRECTORY_ENTRIES)
        throw BuildError("a resource directory lists " + std::to_string(count) + " entries");
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (size_t i = 0; i < count; i++) {
        size_t e = at + DIRECTORY_HEADER + i * DIRECTORY_ENTRY;
        uint32_t name = Get32(tree, e);
        if (name & SUBDIRECTORY)
            throw BuildError("the resources have a named entry, which the builder keeps only by number");
        entries.emplace_back(name, Get32(tree, e + 4));
    }
    return entries;
}

uint32_t Subdirectory(uint32_t target) {
    if (!(target & SUBDIRECTORY)) throw BuildError("the resource tree is not three levels deep");
    return target & ~SUBDIRECTORY;
}

std::vector<Resource> ReadResources(const Bytes& image) {
    std::vector<Resource> resources;
    DataDirectory dir = GetDataDirectory(image, DIRECTORY_RESOURCES);
    if (dir.address == 0) return resources;
    size_t start;
    if (!AddressToOffset(image, dir.address, dir.size, &start))
        throw BuildError("the resource directory lies outside the file's sections");
    Bytes tree(image.begin() + start, image.begin() + start + dir.size);
    // Directories may share subdirectories, so the walk counts every entry
    // it visits and stops at a bound, however the tree is drawn.
    size_t visited = 0;
    auto entries = [&](size_t at) {
        auto list = Entries(tree, at);
        visited += list.size();
        if (visited > MAX_RESOURCES)
            throw BuildError("the resource tree holds more than " + std::to_string(MAX_RESOURCES) + " entries");
        return list;
    };
    for (auto type : entries(0))
        for (auto name : entries(Subdirectory(type.second)))
            for (auto language : entries(Subdirectory(name.second))) {
                if (language.second & SUBDIRECTORY)
                    throw BuildError("the resource tree is more than three levels deep");
                uint32_t address = Get32(tree, language.second), size = Get32(tree, language.second + 4);
                size_t at;
                if (!AddressToOffset(image, address, size, &at))
                    throw BuildError("a resource's data lie outside the file's sections");
                resources.push_back(Resource{type.first, name.first, language.first,
                                             Bytes(image.begin() + at, image.begin() + at + size)});
            }
    return resources;
}

// A directory of `keys` (sorted, numbered), whose entries' targets are
// filled in later.
size_t AddDirectory(Bytes& tree, const std::vector<uint32_t>& keys) {
    size_t at = tree.size();
    tree.resize(at + DIRECTORY_HEADER + DIRECTORY_ENTRY * keys.size(), 0);
    Put16(tree, at + 14, (uint32_t)keys.size());
    for (size_t i = 0; i < keys.size(); i++) Put32(tree, at + DIRECTORY_HEADER + i * DIRECTORY_ENTRY, keys[i]);
    return at;
}

void SetTarget(Bytes& tree, size_t directory, size_t index, uint32_t target) {
    Put32(tree, directory + DIRECTORY_HEADER + index * DIRECTORY_ENTRY + 4, target);
}

// The tree of `resources` (sorted), to be mapped at `address`.
Bytes WriteResources(const std::vector<Resource>& resources, uint32_t address) {
    std::map<uint32_t, std::map<uint32_t, std::vector<size_t>>> byType;  // type -> id -> resource indexes
    for (size_t i = 0; i < resources.size(); i++) byType[resources[i].type][resources[i].id].push_back(i);

    auto keys = [](const auto& m) {
        std::vector<uint32_t> k;
        for (const auto& item : m) k.push_back(item.first);
        return k;
    };
    Bytes tree;
    size_t root = AddDirectory(tree, keys(byType));
    std::vector<std::pair<size_t, size_t>> dataEntries;  // (where its target goes, resource)
    size_t t = 0;
    // Directories level by level: all types' name directories, then the
    // language directories.
    std::vector<std::pair<size_t, const std::map<uint32_t, std::vector<size_t>>*>> nameDirs;
    for (const auto& type : byType) {
        size_t names = AddDirectory(tree, keys(type.second));
        SetTarget(tree, root, t++, (uint32_t)names | SUBDIRECTORY);
        nameDirs.emplace_back(names, &type.second);
    }
    for (const auto& nameDir : nameDirs) {
        size_t n = 0;
        for (const auto& name : *nameDir.second) {
            std::vector<uint32_t> languages;
            for (size_t r : name.second) languages.push_back(resources[r].language);
            size_t langs = AddDirectory(tree, languages);
            SetTarget(tree, nameDir.first, n++, (uint32_t)langs | SUBDIRECTORY);
            for (size_t l = 0; l < name.second.size(); l++)
                dataEntries.emplace_back(langs + DIRECTORY_HEADER + l * DIRECTORY_ENTRY + 4, name.second[l]);
        }
    }
    size_t entries = tree.size();
    tree.resize(entries + DATA_ENTRY * dataEntries.size(), 0);
    for (size_t i = 0; i < dataEntries.size(); i++) {
        const Resource& r = resources[dataEntries[i].second];
        size_t entry = entries + i * DATA_ENTRY;
        Put32(tree, dataEntries[i].first, (uint32_t)entry);
        tree.resize(AlignUp(tree.size(), 8), 0);
        Put32(tree, entry, address + (uint32_t)tree.size());
        Put32(tree, entry + 4, (uint32_t)r.data.size());
        tree.insert(tree.end(), r.data.begin(), r.data.end());
    }
    return tree;
}

void RemoveType(std::vector<Resource>& resources, uint32_t type) {
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [type](const Resource& r) { return r.type == type; }),
                    resources.end());
}

const Resource* FindType(const std::vector<Resource>& resources, uint32_t type) {
    for (const Resource& r : resources)
        if (r.type == type) return &r;
    return nullptr;
}

// The stub's icon group gives the publisher's its number and language, so
// that whatever loads the stub's icon by number finds the publisher's.
void ReplaceIcon(std::vector<Resource>& resources, const std::vector<IconImage>& images) {
    const Resource* group = FindType(resources, RT_GROUP_ICON_TYPE);
    uint32_t groupId = group ? group->id : 1, language = group ? group->language : 0;
    RemoveType(resources, RT_ICON_TYPE);
    RemoveType(resources, RT_GROUP_ICON_TYPE);
    const uint32_t FIRST_ICON = 1;
    for (size_t i = 0; i < images.size(); i++)
        resources.push_back(Resource{RT_ICON_TYPE, FIRST_ICON + (uint32_t)i, language, images[i].data});
    resources.push_back(Resource{RT_GROUP_ICON_TYPE, groupId, language, IconGroup(images, FIRST_ICON)});
}

void RequireAdministrator(std::vector<Resource>& resources) {
    for (Resource& r : resources) {
        if (r.type != RT_MANIFEST_TYPE) continue;
        std::string text(r.data.begin(), r.data.end());
        size_t at = text.find(AS_INVOKER);
        if (at == std::string::npos)
            throw BuildError("the stub's manifest has no requestedExecutionLevel asInvoker to change");
        text.replace(at, std::strlen(AS_INVOKER), REQUIRE_ADMINISTRATOR);
        r.data.assign(text.begin(), text.end());
        return;
    }
    throw BuildError("the stub has no manifest to ask for administrator rights in");
}

std::string ExecutionLevel(const Bytes& manifest) {
    std::string text(manifest.begin(), manifest.end());
    size_t at = text.find("requestedExecutionLevel");
    if (at == std::string::npos) return "not requested";
    at = text.find("level=\"", at);
    size_t end = at == std::string::npos ? at : text.find('"', at + 7);
    return end == std::string::npos ? "unreadable" : text.substr(at + 7, end - at - 7);
}

}  // namespace

void AddPublisherResources(Bytes& image, const PublisherResources& p) {
    std::vector<Resource> resources = ReadResources(image);
    if (!p.icon.empty()) ReplaceIcon(resources, p.icon);
    if (!p.version.empty()) {
        RemoveType(resources, RT_VERSION_TYPE);
        resources.push_back(Resource{RT_VERSION_TYPE, 1, 0, BuildVersionInfo(p.version)});
    }
    if (p.admin) RequireAdministrator(resources);
    std::sort(resources.begin(), resources.end());
    uint32_t address = NextSectionAddress(image);
    Bytes tree = WriteResources(resources, address);
    AppendSection(image, RESOURCE_SECTION_NAME, tree, (uint32_t)tree.size());
    SetDataDirectory(image, DIRECTORY_RESOURCES, DataDirectory{address, (uint32_t)tree.size()});
}

std::vector<std::string> DescribeResources(const Bytes& image) {
    std::vector<std::string> lines;
    if (!IsPeImage(image)) return lines;
    std::vector<Resource> resources;
    try {
        resources = ReadResources(image);
    } catch (const BuildError& e) {
        return {std::string("Resources: unreadable (") + e.what() + ")"};
    }
    std::string icons;
    for (const Resource& r : resources)
        if (r.type == RT_GROUP_ICON_TYPE)
            for (const std::string& size : IconGroupSizes(r.data)) icons += (icons.empty() ? "" : ", ") + size;
    lines.push_back("Icon:     " + (icons.empty() ? std::string("none") : icons));
    const Resource* version = FindType(resources, RT_VERSION_TYPE);
    if (!version) lines.push_back("Version:  none");
    else
        for (const auto& field : ReadVersionStrings(version->data))
            lines.push_back("Version:  " + field.first + " = \"" + field.second + "\"");
    const Resource* manifest = FindType(resources, RT_MANIFEST_TYPE);
    lines.push_back("Level:    " + (manifest ? ExecutionLevel(manifest->data) : std::string("no manifest")));
    return lines;
}
