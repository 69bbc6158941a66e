#!/usr/bin/env python3
"""--icon, --version-info and --admin: the publisher's resources in a
section of their own. The finished file stays a valid PE image that passes
the stub's start-up checks (--verify) and comes out the same for the same
inputs; --list shows what went in; a bad icon file, an unknown key or a
stub that is no PE image is one line and the usage status, 2. (What the
system reads of the resources: tests/wine/test_publisher.py.)"""
import os
import struct
import subprocess

import sfxtest
from mksfx_testlib import *  # noqa: F401,F403
from mksfx_testlib import ARGS, main

FIXED_SIGNATURE = struct.pack("<I", 0xFEEF04BD)
RESOURCE_DIRECTORY = 96 + 2 * 8  # in the optional header


def real_stub():
    stubs = [s for s in all_stubs() if pe_offset(read(s)) and "stand_in" not in os.path.basename(s)]
    return stubs[0] if stubs else None


def fixed_versions(image):
    """FileVersion and ProductVersion of the VERSIONINFO's fixed part, as
    two dotted quads."""
    at = image.index(FIXED_SIGNATURE)
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", image, at + 8)
    quad = lambda ms, ls: "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    return quad(file_ms, file_ls), quad(product_ms, product_ls)


class PublisherResources(BuilderTest):
    def setUp(self):
        super().setUp()
        self.stub = real_stub()
        if not self.stub:
            self.skipTest("the Windows stub is not built yet")
        self.ico = self.stub_copy(sfxtest.make_ico([(48, 0xE02010), (16, 0x10C020)]))
        self.options = ["--icon", self.ico, "--version-info", "ProductName=Démo 製品",
                        "--version-info", "FileVersion=2.5.0.17", "--admin"]

    def list_of(self, image):
        path = self.write("listed.exe", image)
        r = subprocess.run([ARGS.mksfx, "--list", path], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def test_a_valid_image_that_passes_the_checks(self):
        image = self.build(SAMPLE, *self.options, stub=self.stub)
        stub = read(self.stub)
        names = [s["name"] for s in sections(image)]
        self.assertEqual(names, [s["name"] for s in sections(stub)] + [b".rsrc", b"_arcova_"])
        # The stub's own bytes are untouched up to its end but for its
        # record; the resource section follows it in the file and in
        # memory, the payload it.
        record = read_record(image)
        blank = lambda data: data[512:record["at"]] + data[record["at"] + RECORD_SIZE:len(stub)]
        self.assertEqual(blank(image), blank(stub))
        rsrc, payload = sections(image)[-2:]
        code = sections(image)[-3]
        self.assertEqual(rsrc["raw"], len(stub))
        self.assertGreaterEqual(rsrc["va"], code["va"] + code["vsize"])
        self.assertEqual(payload["raw"], rsrc["raw"] + rsrc["rsize"])
        self.assertEqual(rsrc["flags"], 0x40000040)
        pe = pe_offset(image)
        self.assertEqual(struct.unpack_from("<II", image, pe + 24 + RESOURCE_DIRECTORY)[0], rsrc["va"])
        section_alignment = u32(image, pe + 24 + 32)
        size_of_image = u32(image, pe + 24 + 56)
        self.assertEqual(size_of_image, payload["va"] + -(-payload["vsize"] // section_alignment) * section_alignment)
        self.assertEqual(u32(image, pe + 24 + 64), pe_checksum(image))
        self.assertEqual(record["check"], header_check(image))
        self.assertEqual(record["crc"], stub_crc(image, record["archive"], record["flags"]))
        path = self.write("checked.exe", image)
        r = subprocess.run([ARGS.mksfx, "--verify", path], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        # The same inputs give the same bytes.
        self.assertEqual(self.build(SAMPLE, *self.options, stub=self.stub), image)

    def test_list_shows_icon_version_and_level(self):
        cases = [  # options, lines --list shows
            ([], ["Icon:     32x32 4-bit, 16x16 4-bit", "Version:  none", "Level:    asInvoker"]),
            (self.options, ["Icon:     48x48 32-bit, 16x16 32-bit", 'Version:  FileVersion = "2.5.0.17"',
                            'Version:  ProductName = "Démo 製品"', "Level:    requireAdministrator"]),
            (["--version-info", "CompanyName=A", "--version-info", "CompanyName=B"],
             ["Icon:     32x32 4-bit, 16x16 4-bit", 'Version:  CompanyName = "B"', "Level:    asInvoker"]),
        ]
        for options, wanted in cases:
            with self.subTest(options=options):
                listed = self.list_of(self.build(SAMPLE, *options, stub=self.stub)).splitlines()
                start = listed.index(wanted[0])
                self.assertEqual(listed[start:start + len(wanted) + 1], wanted + [""])

    def test_fixed_version_numbers(self):
        cases = [  # FileVersion given, fixed FileVersion
            ("1.2.3.4", "1.2.3.4"),
            ("7", "7.0.0.0"),
            ("10.0.19041", "10.0.19041.0"),
            ("65535.0.0.65535", "65535.0.0.65535"),
            ("1.2.3.4.5", "0.0.0.0"),
            ("65536.1", "0.0.0.0"),
            ("2.5 beta", "0.0.0.0"),
            ("1..2", "0.0.0.0"),
            ("", "0.0.0.0"),
        ]
        for given, fixed in cases:
            with self.subTest(given):
                image = self.build(SAMPLE, "--version-info", "FileVersion=" + given,
                                   "--version-info", "ProductVersion=" + given, stub=self.stub)
                self.assertEqual(fixed_versions(image), (fixed, fixed))

    def test_list_of_a_resource_tree_that_loops(self):
        # Three directories of 120 entries each, every entry of one naming
        # the next: 120 x 120 x 120 resources drawn with a few bytes (a
        # larger file draws billions). The walk stops at its bound.
        image = bytearray(self.build(SAMPLE, "--version-info", "ProductName=x", stub=self.stub))
        rsrc = sections(image)[-2]
        count, size = 120, 16 + 8 * 120
        data_entry = 3 * size

        def directory(target):
            return struct.pack("<IIHHHH", 0, 0, 0, 0, 0, count) + b"".join(
                struct.pack("<II", i + 1, target) for i in range(count))

        tree = directory(size | 0x80000000) + directory(2 * size | 0x80000000) + directory(data_entry)
        tree += struct.pack("<IIII", rsrc["va"], 4, 0, 0)
        self.assertLessEqual(len(tree), rsrc["rsize"])
        image[rsrc["raw"]:rsrc["raw"] + len(tree)] = tree
        struct.pack_into("<I", image, pe_offset(image) + 24 + RESOURCE_DIRECTORY + 4, len(tree))
        path = self.write("looped.exe", bytes(image))
        r = subprocess.run([ARGS.mksfx, "--list", path], capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("Resources: unreadable (the resource tree holds more than 65536 entries)\n", r.stdout)

    def test_signed_afterwards_keeps_the_checks(self):
        # What signing changes (the checksum and the certificate entry, and
        # the certificate behind the file) is outside the header check and
        # the stub CRC: --verify still passes. (Signing itself, under Wine:
        # tests/wine/test_startup_boxes.py.)
        image = bytearray(self.build(SAMPLE, *self.options, stub=self.stub))
        pe = pe_offset(image)
        struct.pack_into("<II", image, pe + 24 + 96 + 4 * 8, len(image), 8)
        struct.pack_into("<I", image, pe + 24 + 64, 0x12345678)
        path = self.write("signed.exe", bytes(image) + struct.pack("<IHH", 8, 0x200, 2))
        r = subprocess.run([ARGS.mksfx, "--verify", path], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)


def bitmap_lying_about_its_size():
    """An .ico whose directory says 32x32 for a 16x16 image."""
    ico = bytearray(sfxtest.make_ico([(16, 0xFF0000)]))
    ico[6:8] = bytes([32, 32])
    return bytes(ico)


def cut(data, length):
    return data[:length]


GOOD = sfxtest.make_ico([(32, 0x00FF00), (16, 0x0000FF)])
BAD_ICONS = [  # name, file, what the one line says
    ("empty", b"", "not an icon file (.ico)"),
    ("a PNG picture", b"\x89PNG\r\n\x1a\n" + bytes(40), "not an icon file (.ico)"),
    ("a cursor", b"\0\0\2\0" + GOOD[4:], "not an icon file (.ico)"),
    ("no images", b"\0\0\1\0\0\0", "the icon file holds no image"),
    ("directory cut short", cut(GOOD, 20), "the icon file is cut short: its directory lists 2 images in 20 bytes"),
    ("image cut short", cut(GOOD, len(GOOD) - 1), "image 2 runs past the end of the file"),
    ("lies about its size", bitmap_lying_about_its_size(), "image 1 is listed as 32x32 but is 16x16"),
    ("not a bitmap", GOOD[:38] + b"\x0c" + GOOD[39:], "image 1 is neither a bitmap"),
    ("too few pixels", GOOD[:14] + struct.pack("<I", 1000) + GOOD[18:],
     "image 1 holds 1000 bytes, fewer than its 32x32 32-bit pixels and mask need"),
]


class Refused(BuilderTest):
    def assertUsageStatus(self, options, message, stub=None):
        code, err, data = self.mksfx(SAMPLE, *options, stub=stub)
        self.assertEqual(code, 2, err)
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertIn(message, err)
        self.assertIsNone(data)

    def test_bad_icon_files(self):
        stub = real_stub() or self.pe_stubs()[0]
        for name, data, message in BAD_ICONS:
            with self.subTest(name):
                ico = self.stub_copy(data)
                self.assertUsageStatus(["--icon", ico], "mksfx: %s: %s" % (ico, message), stub=stub)

    def test_bad_version_fields_and_stubs(self):
        stub = real_stub() or self.pe_stubs()[0]
        cases = [  # options, message, stub
            (["--version-info", "Comments=hi"], "--version-info: unknown key 'Comments' (the keys are CompanyName, "
             "FileDescription, FileVersion, LegalCopyright, OriginalFilename, ProductName, ProductVersion)", stub),
            (["--version-info", "productname=x"], "unknown key 'productname'", stub),
            (["--version-info", "ProductName"], "--version-info wants KEY=VALUE, not 'ProductName'", stub),
            (["--version-info", "ProductName=" + "x" * 256], "--version-info ProductName is longer than 255", stub),
            (["--admin"], "need the Windows stub (a PE image); this one is not", ARGS.native_stub),
            (["--icon", self.stub_copy(GOOD)], "need the Windows stub (a PE image)", ARGS.native_stub),
        ]
        for options, message, which in cases:
            with self.subTest(options=options[:2]):
                self.assertUsageStatus(options, message, stub=which)

    def test_icon_and_version_on_a_stub_without_resources(self):
        # The stand-in stub has no resource tree at all: the builder makes
        # one; --admin finds no manifest to change and says so (status 1).
        stand_in = [s for s in self.pe_stubs() if "stand_in" in os.path.basename(s)]
        if not stand_in:
            self.skipTest("no PE stand-in stub")
        ico = self.stub_copy(GOOD)
        image = self.build(SAMPLE, "--icon", ico, "--version-info", "FileVersion=3.1", stub=stand_in[0])
        self.assertEqual(fixed_versions(image), ("3.1.0.0", "0.0.0.0"))
        path = self.write("listed.exe", image)
        listed = subprocess.run([ARGS.mksfx, "--list", path], capture_output=True, text=True).stdout
        self.assertIn("Icon:     32x32 32-bit, 16x16 32-bit\n", listed)
        self.assertIn("Level:    no manifest\n", listed)
        self.assertRefused(SAMPLE, "the stub has no manifest to ask for administrator rights in", "--admin",
                           stub=stand_in[0])


if __name__ == "__main__":
    main()
