// The publisher's resources: the icon, VERSIONINFO and execution level that
// --icon, --version-info and --admin put into a PE self-extractor, and the
// reading of them back for --list.
#pragma once

#include <string>
#include <vector>

#include "builder/bytes.h"
#include "builder/icon_file.h"
#include "builder/version_info.h"

struct PublisherResources {
    std::vector<IconImage> icon;  // the .ico file's images; none: keep the stub's icon
    VersionFields version;    // empty: no VERSIONINFO
    bool admin = false;       // the manifest asks for requireAdministrator

    bool any() const { return !icon.empty() || !version.empty() || admin; }
};

// Gives the PE32 `image` a new resource section holding the stub's
// resources with the publisher's in their place, and points the resource
// directory at it. The stub's own resource bytes stay where they are,
// unused: they lie inside its code section, which cannot grow. Call before
// the payload section is added. Throws BuildError when the stub's
// resources cannot be read or it has no manifest to change.
void AddPublisherResources(Bytes& image, const PublisherResources& resources);

// Lines for --list ("Icon:", "Version:", "Level:"), for a PE image; none
// for another.
std::vector<std::string> DescribeResources(const Bytes& image);
