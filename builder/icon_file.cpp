// .ico files: a 6-byte header (0, 1, the image count), a 16-byte directory
// entry per image (width, height, colours, 0, planes, bits per pixel, the
// image's length and offset; 0 stands for 256 pixels), then the images,
// each a BITMAPINFOHEADER with its colour table, pixels and mask (its
// height counts both, so twice the icon's) or a PNG. The resource form is
// the same header with 14-byte entries whose last field is the RT_ICON
// resource's number instead of an offset.
#include "builder/icon_file.h"

#include <string>

namespace {

enum : uint32_t {
    ICO_HEADER = 6,
    ICO_ENTRY = 16,
    GROUP_ENTRY = 14,
    ICO_TYPE_ICON = 1,
    DIB_HEADER = 40,
    MAX_IMAGES = 255,    // the resource numbers stay well clear of the stub's
    MAX_SIDE = 256,
};

const uint8_t PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t Side(uint8_t stored) { return stored ? stored : 256; }

std::string Count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

uint32_t BigEndian32(const Bytes& b, size_t at) {
    return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3];
}

// The width and height an image's own header gives; throws when it has none.
void ImageSize(const Bytes& image, size_t index, uint32_t* width, uint32_t* height) {
    std::string which = "image " + std::to_string(index + 1);
    if (image.size() >= 24 && HasBytes(image, 0, (const char*)PNG_SIGNATURE, 8)) {
        if (!HasBytes(image, 12, "IHDR", 4)) throw BuildError(which + " is a PNG without its IHDR chunk");
        *width = BigEndian32(image, 16);
        *height = BigEndian32(image, 20);
        return;
    }
    if (image.size() < DIB_HEADER || Get32(image, 0) != DIB_HEADER)
        throw BuildError(which + " is neither a bitmap (40-byte BITMAPINFOHEADER) nor a PNG");
    int32_t w = (int32_t)Get32(image, 4), h = (int32_t)Get32(image, 8);
    uint32_t bits = Get16(image, 14);
    if (w <= 0 || h <= 0 || h % 2) throw BuildError(which + "'s bitmap header gives a size of " +
                                                      std::to_string(w) + "x" + std::to_string(h));
    *width = (uint32_t)w;
    *height = (uint32_t)h / 2;  // the colour pixels and the mask
    // The colour pixels and the 1-bit mask, each row padded to 4 bytes.
    uint64_t rows = *height, colorRow = ((uint64_t)*width * bits + 31) / 32 * 4;
    uint64_t maskRow = ((uint64_t)*width + 31) / 32 * 4;
    uint64_t palette = bits <= 8 ? 4ull << bits : 0;
    if (Get32(image, 16) == 0 && DIB_HEADER + palette + rows * (colorRow + maskRow) > image.size())
        throw BuildError(which + " holds " + std::to_string(image.size()) + " bytes, fewer than its " +
                         std::to_string(*width) + "x" + std::to_string(*height) + " " + std::to_string(bits) +
                         "-bit pixels and mask need");
}

}  // namespace

std::vector<IconImage> ReadIconFile(const Bytes& ico) {
    if (ico.size() < ICO_HEADER || Get16(ico, 0) != 0 || Get16(ico, 2) != ICO_TYPE_ICON)
        throw BuildError("not an icon file (.ico)");
    size_t count = Get16(ico, 4);
    if (count == 0) throw BuildError("the icon file holds no image");
    if (count > MAX_IMAGES) throw BuildError("the icon file holds " + std::to_string(count) + " images; at most " +
                                             std::to_string(MAX_IMAGES) + " are taken");
    if (ico.size() < ICO_HEADER + count * ICO_ENTRY)
        throw BuildError("the icon file is cut short: its directory lists " + Count(count, "image", "images") +
                         " in " + std::to_string(ico.size()) + " bytes");
    std::vector<IconImage> images;
    for (size_t i = 0; i < count; i++) {
        size_t entry = ICO_HEADER + i * ICO_ENTRY;
        uint32_t length = Get32(ico, entry + 8), offset = Get32(ico, entry + 12);
        std::string which = "image " + std::to_string(i + 1);
        if (offset > ico.size() || length > ico.size() - offset)
            throw BuildError(which + " runs past the end of the file (" + std::to_string(length) + " bytes at " +
                             std::to_string(offset) + " in a file of " + std::to_string(ico.size()) + ")");
        if (offset < ICO_HEADER + count * ICO_ENTRY) throw BuildError(which + " overlaps the icon's directory");
        IconImage image;
        image.data.assign(ico.begin() + offset, ico.begin() + offset + length);
        ImageSize(image.data, i, &image.width, &image.height);
        uint32_t listedWidth = Side(ico[entry]), listedHeight = Side(ico[entry + 1]);
        if (image.width != listedWidth || image.height != listedHeight)
            throw BuildError(which + " is listed as " + std::to_string(listedWidth) + "x" +
                             std::to_string(listedHeight) + " but is " + std::to_string(image.width) + "x" +
                             std::to_string(image.height));
        if (image.width > MAX_SIDE || image.height > MAX_SIDE)
            throw BuildError(which + " is larger than 256x256");
        image.colorCount = ico[entry + 2];
        image.planes = Get16(ico, entry + 4);
        image.bitCount = Get16(ico, entry + 6);
        if (image.bitCount == 0 && Get32(image.data, 0) == DIB_HEADER) image.bitCount = Get16(image.data, 14);
        if (image.planes == 0) image.planes = 1;
        images.push_back(std::move(image));
    }
    return images;
}

Bytes IconGroup(const std::vector<IconImage>& images, uint32_t firstId) {
    Bytes group;
    Append16(group, 0);
    Append16(group, ICO_TYPE_ICON);
    Append16(group, (uint32_t)images.size());
    for (size_t i = 0; i < images.size(); i++) {
        const IconImage& image = images[i];
        group.push_back((uint8_t)(image.width & 0xFF));  // 256 is stored as 0
        group.push_back((uint8_t)(image.height & 0xFF));
        group.push_back((uint8_t)image.colorCount);
        group.push_back(0);
        Append16(group, image.planes);
        Append16(group, image.bitCount);
        Append32(group, (uint32_t)image.data.size());
        Append16(group, firstId + (uint32_t)i);
    }
    return group;
}

std::vector<std::string> IconGroupSizes(const Bytes& group) {
    std::vector<std::string> sizes;
    if (group.size() < ICO_HEADER) return sizes;
    size_t count = Get16(group, 4);
    for (size_t i = 0; i < count && ICO_HEADER + (i + 1) * GROUP_ENTRY <= group.size(); i++) {
        size_t entry = ICO_HEADER + i * GROUP_ENTRY;
        sizes.push_back(std::to_string(Side(group[entry])) + "x" + std::to_string(Side(group[entry + 1])) + " " +
                        std::to_string(Get16(group, entry + 6)) + "-bit");
    }
    return sizes;
}
