#!/usr/bin/env python3
"""Writes the self-extractor's icon: an arrow rising out of an open box.

Usage: make_icon.py OUTPUT.ico

The Windows build runs this at build time; the .ico is not kept in the
repository. The file holds a 32x32 and a 16x16 image, each a 16-colour
bitmap with a transparency mask, which every Windows version since 95 shows.
To change the picture, edit the pixel art below: one character per pixel,
the letters are keys of PALETTE and '.' is transparent.
"""

import struct
import sys

PALETTE = {
    "K": 0x4A2E12,  # box outline
    "B": 0xD79B4F,  # box front
    "T": 0xF1D49C,  # tape across the front, and the flaps' inner side
    "I": 0x6B4219,  # inside of the box
    "D": 0x0E3F86,  # arrow outline
    "A": 0x2A78D6,  # arrow
}

ART_32 = """
................................
...............DD...............
..............DAAD..............
.............DAAAAD.............
............DAAAAAAD............
...........DAAAAAAAAD...........
..........DAAAAAAAAAAD..........
.........DAAAAAAAAAAAAD.........
........DAAAAAAAAAAAAAAD........
.......DDDDDAAAAAAAADDDDD.......
...........DAAAAAAAAD...........
...........DAAAAAAAAD...........
KKKK.......DAAAAAAAAD.......KKKK
KTTTKK.....DAAAAAAAAD.....KKTTTK
.KTTTTKKKKKDAAAAAAAADKKKKKTTTTK.
.KKTTTTKIIIDAAAAAAAADIIIKTTTTKK.
...KKTTTKIIDAAAAAAAADIIKTTTKK...
.....KKTTKIDAAAAAAAADIKTTKK.....
.....KKKKKKKKKKKKKKKKKKKKKK.....
.....KBBBBBBBBTTTTBBBBBBBBK.....
.....KBBBBBBBBTTTTBBBBBBBBK.....
.....KBBBBBBBBTTTTBBBBBBBBK.....
.....KBBBBBBBBTTTTBBBBBBBBK.....
.....KBBBBBBBBTTTTBBBBBBBBK.....
.....KBBBBBBBBTTTTBBBBBBBBK.....
.....KBBBBBBBBTTTTBBBBBBBBK.....
.....KBBBBBBBBTTTTBBBBBBBBK.....
.....KBBBBBBBBTTTTBBBBBBBBK.....
.....KBBBBBBBBTTTTBBBBBBBBK.....
.....KBBBBBBBBTTTTBBBBBBBBK.....
.....KKKKKKKKKKKKKKKKKKKKKK.....
................................
"""

ART_16 = """
.......DD.......
......DAAD......
.....DAAAAD.....
....DDDAADDD....
......DAAD......
KK....DAAD....KK
KTKK..DAAD..KKTK
.KTTKKDAADKKTTK.
..KKTKDAADKTKK..
...KKKKKKKKKK...
...KBBBTTBBBK...
...KBBBTTBBBK...
...KBBBTTBBBK...
...KBBBTTBBBK...
...KKKKKKKKKK...
................
"""


def parse(art):
    rows = [line for line in art.strip("\n").split("\n")]
    size = len(rows)
    for number, row in enumerate(rows):
        if len(row) != size:
            raise SystemExit("row %d of the %dx%d image is %d wide" % (number, size, size, len(row)))
        for pixel in row:
            if pixel != "." and pixel not in PALETTE:
                raise SystemExit("unknown pixel %r" % pixel)
    return rows


def bitmap(rows, keys):
    """One icon image: BITMAPINFOHEADER, palette, 4-bit colours, 1-bit mask."""
    size = len(rows)
    colour_stride = (size * 4 + 31) // 32 * 4
    mask_stride = (size + 31) // 32 * 4
    colours = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bottom-up, as bitmaps are stored
        line = bytearray(colour_stride)
        mask_line = bytearray(mask_stride)
        for x, pixel in enumerate(row):
            index = 0 if pixel == "." else keys.index(pixel) + 1
            line[x // 2] |= index << (4 if x % 2 == 0 else 0)
            if pixel == ".":
                mask_line[x // 8] |= 0x80 >> (x % 8)
        colours += line
        mask += mask_line
    # The height counts the colour bitmap and the mask together.
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0,
                         len(colours) + len(mask), 0, 0, 16, 0)
    palette = bytearray(4 * 16)  # index 0, black, lies under the transparent pixels
    for index, key in enumerate(keys, start=1):
        rgb = PALETTE[key]
        palette[4 * index:4 * index + 3] = bytes((rgb & 0xFF, (rgb >> 8) & 0xFF, rgb >> 16))
    return header + bytes(palette) + bytes(colours) + bytes(mask)


def icon_file(arts):
    keys = sorted(PALETTE)
    images = [(len(rows), bitmap(rows, keys)) for rows in map(parse, arts)]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in images:
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    for _, image in images:
        out += image
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    with open(sys.argv[1], "wb") as out:
        out.write(icon_file([ART_32, ART_16]))


if __name__ == "__main__":
    main()
