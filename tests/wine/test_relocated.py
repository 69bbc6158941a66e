"""The Windows stub away from the address it was linked for. Windows may
load it anywhere (it is dynamic-base); Wine loads a program at its preferred
base or, when that is taken, not at all. So the test moves the stub itself,
as a loader would: it adds the distance to every address the relocation
table names and sets the new base, and Wine loads that copy there. An
address the table missed would still point into the old place, where
nothing is. The moved self-extractor unzips through its dialog, the Meter
and its message boxes as the original does."""

import os
import struct
import unittest

import sfxdialog
import sfxtest
from sfxdialog import CLOSE, COMPLETE, SUCCESS

FILES = {
    "readme.txt": b"Read me first.\r\n" * 40,
    "docs/guide.txt": b"A guide to everything. " * 3000,
    "docs/empty.dat": b"",
    "bin/tool.bin": bytes(range(256)) * 640,
}
# Inside the area Wine keeps free for the program in every process, far
# from the stub's own base.
NEW_BASE = 0x10000000
BASED_HIGHLOW = 3  # a relocation that fixes a whole 32-bit address


def setUpModule():
    sfxdialog.open_session()


def tearDownModule():
    sfxdialog.close_session()


def moved(image, base):
    """The PE image rebased to `base` by its relocation table."""
    data = bytearray(image)
    pe, = struct.unpack_from("<I", data, 60)
    optional = pe + 24
    count, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    sections = [struct.unpack_from("<IIII", data, optional + optional_size + 40 * i + 8) for i in range(count)]

    def offset(rva):
        for vsize, vaddr, rsize, raw in sections:
            if vaddr <= rva < vaddr + min(vsize, rsize):
                return raw + rva - vaddr
        raise AssertionError("address %#x has no bytes in the file" % rva)

    old, = struct.unpack_from("<I", data, optional + 28)
    rva, size = struct.unpack_from("<II", data, optional + 96 + 5 * 8)
    if not size:
        raise AssertionError("the image has no relocation table")
    at = offset(rva)
    while at < offset(rva) + size:
        page, block_size = struct.unpack_from("<II", data, at)
        for entry in struct.unpack_from("<%dH" % ((block_size - 8) // 2), data, at + 8):
            if entry >> 12 == BASED_HIGHLOW:
                site = offset(page + (entry & 0xFFF))
                value, = struct.unpack_from("<I", data, site)
                struct.pack_into("<I", data, site, value - old + base)
        at += block_size
    struct.pack_into("<I", data, optional + 28, base)
    return bytes(data)


class RelocatedTest(sfxdialog.DialogTest):
    def test_moved_stub_unzips(self):
        moved_stub = self.ws.write("moved-stub.exe", moved(sfxtest.read(self.ws.stub), NEW_BASE))
        source = sfxdialog.make_tree(self.ws.path("src"), FILES)
        archive = sfxtest.read(sfxdialog.info_zip(source, self.ws.path("files.zip")))
        self.ws.stub = moved_stub
        sfx = self.ws.build("moved.exe", archive)
        out = self.ws.path("out")
        program, dialog = self.open_dialog(sfx, folder=out, env={"WINEDEBUG": "+loaddll"})
        self.step("mouse-click", "Unzip")
        self.assertEqual(self.answer("OK", "unzipped").message_text, SUCCESS % len(FILES))
        self.assert_ready(self.dialog_state(dialog), CLOSE)
        self.step("use", dialog.hwnd, "mouse-click", "Close")
        self.assert_ends(program, dialog, COMPLETE)
        self.assertEqual({name: data for name, (data, _) in sfxdialog.files_under(out).items()},
                         {os.path.normpath(name): data for name, data in FILES.items()})
        # Wine says where it loaded the program.
        self.assertRegex(program.stderr, r'Loaded L"[^"]*moved\.exe" at %08X: native' % NEW_BASE)


if __name__ == "__main__":
    unittest.main(argv=sfxdialog.parse_args())
