"""The Windows stub as a file: a PE32 image for Intel 80386, no bigger than
44 KiB with its icon and manifest, importing only libraries that Windows
always loads from its known-DLL list (never from the executable's folder);
its headers leave room for the payload's section header; it may be loaded
at any address (dynamic base, with a well-formed relocation table that
covers every call through the import address table) and its data are
never run (NX)."""

import argparse
import struct
import sys
import unittest

ARGS = None
KNOWN_DLLS = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "ADVAPI32.DLL"}
SIZE_LIMIT = 44 * 1024  # with the close worker, the caller's console and the licence dialog
RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
RELOCS_STRIPPED = 0x0001
DYNAMIC_BASE, NX_COMPAT = 0x0040, 0x0100
SCN_EXECUTE, SCN_WRITE = 0x20000000, 0x80000000
BASED_ABSOLUTE, BASED_HIGHLOW = 0, 3  # relocation types: padding, a 32-bit address
PAGE = 0x1000


class PeImage:
    def __init__(self, data):
        self.data = data
        self.pe, = struct.unpack_from("<I", data, 60)
        assert data[self.pe:self.pe + 4] == b"PE\0\0"
        self.machine, self.section_count = struct.unpack_from("<HH", data, self.pe + 4)
        self.characteristics, = struct.unpack_from("<H", data, self.pe + 22)
        optional = self.pe + 24
        self.magic, = struct.unpack_from("<H", data, optional)
        self.image_base, = struct.unpack_from("<I", data, optional + 28)
        self.image_size, = struct.unpack_from("<I", data, optional + 56)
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

    def section_of(self, rva, size):
        """The index of the section whose memory holds [rva, rva + size)."""
        for i, (_, vsize, vaddr, _, _) in enumerate(self.sections):
            if vaddr <= rva and rva + size <= vaddr + vsize:
                return i
        raise AssertionError("bytes %#x..%#x lie in no section" % (rva, rva + size))

    def memory(self, rva, size):
        """The bytes the loader puts at [rva, rva + size): the file's, and
        zeros beyond a section's data in the file."""
        _, _, vaddr, rsize, raw = self.sections[self.section_of(rva, size)]
        at = rva - vaddr
        return self.data[raw + at:raw + min(at + size, rsize)].ljust(size, b"\0")

    def relocation_blocks(self):
        """The relocation table as [(page, [(type, offset in page)])]."""
        rva, size = self.directories[5]
        table = self.memory(rva, size)
        blocks, at = [], 0
        while at < size:
            page, block_size = struct.unpack_from("<II", table, at)
            if block_size < 8 or block_size % 4 or at + block_size > size:
                raise AssertionError("relocation block at %#x of %d bytes" % (rva + at, block_size))
            entries = struct.unpack_from("<%dH" % ((block_size - 8) // 2), table, at + 8)
            blocks.append((page, [(e >> 12, e & 0xFFF) for e in entries]))
            at += block_size
        return blocks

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

    def test_loads_anywhere_and_runs_no_data(self):
        self.assertTrue(self.image.dll_characteristics & DYNAMIC_BASE, "dynamic base")
        self.assertTrue(self.image.dll_characteristics & NX_COMPAT, "NX compatible")
        self.assertFalse(self.image.characteristics & RELOCS_STRIPPED)
        self.assertNotEqual(self.image.directories[5][1], 0, "no relocation table")
        # No section is both written and run.
        self.assertFalse([f for f in self.image.section_flags if f & SCN_EXECUTE and f & SCN_WRITE])

    def test_relocation_table_is_well_formed(self):
        # Blocks in rising page order, entries that fix whole 32-bit
        # addresses inside the image (padding only at a block's end), each
        # address fixed once, and every value fixed an address of the image:
        # added to it, a loader's difference moves it with the image.
        rva, size = self.image.directories[5]
        table_section = self.image.section_of(rva, size)
        self.assertFalse(self.image.section_flags[table_section] & SCN_WRITE)
        pages = [page for page, _ in self.relocation_blocks()]
        self.assertEqual(pages, sorted(set(pages)))
        sites = self.sites()
        self.assertEqual(len(sites), len(set(sites)))
        low, high = self.image.image_base, self.image.image_base + self.image.image_size
        for site in sites:
            self.image.section_of(site, 4)
            value, = struct.unpack("<I", self.image.memory(site, 4))
            self.assertTrue(low <= value < high, "%#x at %#x is no address of the image" % (value, site))

    def test_every_imported_call_is_relocated(self):
        # "call [address]" and "jmp [address]" through the import address
        # table hold an absolute address: a site the table misses would
        # jump through the wrong place once the image is moved.
        sites = set(self.sites())
        iat_rva, iat_size = self.image.directories[12]
        low = self.image.image_base + iat_rva
        code = next(i for i, f in enumerate(self.image.section_flags) if f & SCN_EXECUTE)
        _, vsize, vaddr, _, _ = self.image.sections[code]
        text = self.image.memory(vaddr, vsize)
        calls = [at + 2 for at in range(len(text) - 6)
                 if text[at] == 0xFF and text[at + 1] in (0x15, 0x25)
                 and low <= struct.unpack_from("<I", text, at + 2)[0] < low + iat_size]
        self.assertGreater(len(calls), 50)
        self.assertEqual([hex(vaddr + at) for at in calls if vaddr + at not in sites], [])

    def relocation_blocks(self):
        try:
            return self.image.relocation_blocks()
        except AssertionError as e:
            self.fail(str(e))

    def sites(self):
        """The addresses the relocation table fixes."""
        sites = []
        for page, entries in self.relocation_blocks():
            self.assertEqual(page % PAGE, 0)
            kinds = [kind for kind, _ in entries]
            self.assertTrue(set(kinds) <= {BASED_HIGHLOW, BASED_ABSOLUTE}, kinds)
            self.assertNotIn(BASED_ABSOLUTE, kinds[:-1], "padding inside block %#x" % page)
            offsets = [offset for kind, offset in entries if kind == BASED_HIGHLOW]
            self.assertEqual(offsets, sorted(offsets))
            sites += [page + offset for offset in offsets]
        return sites

if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--stub", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
