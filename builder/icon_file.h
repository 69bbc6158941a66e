// A Windows .ico file taken apart into the resources that carry it: one
// RT_ICON per image and the RT_GROUP_ICON directory that lists them.
#pragma once

#include <vector>

#include "builder/bytes.h"

struct IconImage {
    uint32_t width, height;  // in pixels, as the image itself says
    uint32_t colorCount, planes, bitCount;
    Bytes data;              // the image as the .ico holds it: a DIB or a PNG
};

// The images of the .ico file `ico`, in the file's order. Throws BuildError
// with the reason when the file is not an icon, is cut short, or an image
// lies about its size (its directory entry and its own header disagree, or
// its bytes run past the end of the file).
std::vector<IconImage> ReadIconFile(const Bytes& ico);

// The RT_GROUP_ICON resource for `images`, whose RT_ICON resources are
// numbered from `firstId` in the same order.
Bytes IconGroup(const std::vector<IconImage>& images, uint32_t firstId);

// The sizes an RT_GROUP_ICON resource lists ("32x32 4-bit"), for --list.
std::vector<std::string> IconGroupSizes(const Bytes& group);
