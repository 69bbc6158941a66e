"""The Windows stub as a file: a PE32 image for Intel 80386, no bigger than
36 KiB with its icon and manifest, importing only libraries that Windows
always loads from its known-DLL list (never from the executable's folder);
its headers leave room for the payload's section header, and an image
without relocations never asks to be moved."""

import argparse
import struct
import sys
import unittest

ARGS = None
KNOWN_DLLS = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "ADVAPI32.DLL"}
SIZE_LIMIT = 36 * 1024
RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24


class PeImage:
    def __init__(self, data):
        self.data = data
        self.pe, = struct.unpack_from("<I", data, 60)
        assert data[self.pe:self.pe + 4] == b"PE\0\0"
        self.machine, self.section_count = struct.unpack_from("<HH", data, self.pe + 4)
        self.characteristics, = struct.unpack_from("<H", data, self.pe + 22)
        optional = self.pe + 24
        self.magic, = struct.unpack_from("<H", data, optional)
        self.headers_size, = struct.unpack_from("<I", data, optional + 60)
        self.dll_characteristics, = struct.unpack_from("<H", data, optional + 70)
        self.table_end = optional + struct.unpack_from("<H", data, self.pe + 20)[0] + 40 * self.section_count
        self.directories = [struct.unpack_from("<II", data, optional + 96 + 8 * i) for i in range(16)]
        table = optional + struct.unpack_from("<H", data, self.pe + 20)[0]
        self.sections = [struct.unpack_from("<8sIIII", data, table + 40 * i)
                         for i in range(self.section_count)]
        self.section_flags = [struct.unpack_from("<I", data, table + 40 * i + 36)[0]
                              for i in range(self.section_count)]

    def offset(self, rva):
        for _, vsize, vaddr, rsize, raw in self.sections:
            if vaddr <= rva < vaddr + max(vsize, rsize):
                return raw + rva - vaddr
        raise ValueError("address %#x in no section" % rva)

    def string(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode()

    def imported_dlls(self):
        rva, _ = self.directories[1]
        names, at = [], self.offset(rva)
        while True:
            entry = struct.unpack_from("<5I", self.data, at)
            if not any(entry):
                return names
            names.append(self.string(entry[3]).upper())
            at += 20

    def resource_types(self):
        rva, _ = self.directories[2]
        if not rva:
            return set()
        root = self.offset(rva)
        named, numbered = struct.unpack_from("<HH", self.data, root + 12)
        return {struct.unpack_from("<I", self.data, root + 16 + 8 * i)[0]
                for i in range(named, named + numbered)}


class StubImageTest(unittest.TestCase):
    def setUp(self):
        with open(ARGS.stub, "rb") as f:
            self.data = f.read()
        self.image = PeImage(self.data)

    def test_is_pe32_for_intel_80386(self):
        self.assertEqual(self.image.machine, 0x14C)
        self.assertEqual(self.image.magic, 0x10B)

    def test_size_with_icon_and_manifest(self):
        self.assertLessEqual(len(self.data), SIZE_LIMIT)
        self.assertLessEqual({RT_ICON, RT_GROUP_ICON, RT_MANIFEST}, self.image.resource_types())

    def test_imports_only_known_dlls(self):
        dlls = self.image.imported_dlls()
        self.assertTrue(dlls)
        self.assertLessEqual(set(dlls), KNOWN_DLLS, dlls)

    def test_headers_leave_room_for_the_payload_section(self):
        first_data = min(raw for _, _, _, size, raw in self.image.sections if size)
        self.assertLessEqual(self.image.table_end + 40, min(self.image.headers_size, first_data))
        self.assertEqual(self.data[self.image.table_end:self.image.table_end + 40], bytes(40))

    def test_relocations_and_moving(self):
        # An image that may be moved (dynamic base) must carry relocations,
        # or the loader moves it and every absolute address is wrong.
        relocations_stripped = bool(self.image.characteristics & 0x0001)
        dynamic_base = bool(self.image.dll_characteristics & 0x0040)
        has_relocations = self.image.directories[5][0] != 0
        self.assertTrue(has_relocations or (relocations_stripped and not dynamic_base))
        self.assertTrue(self.image.dll_characteristics & 0x0100, "NX compatible")
        # No section is both written and run.
        execute, write = 0x20000000, 0x80000000
        self.assertFalse([f for f in self.image.section_flags if f & execute and f & write])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--stub", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
