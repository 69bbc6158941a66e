"""The compression methods of the Windows self-extractor under Wine: LZMA
entries (method 14, as Python's zipfile writes them, with an end marker,
and inside AES) unzip byte for byte next to stored and deflated ones; an
entry whose LZMA window would pass the stub's 64 MB ends the run with a
message that names it, before anything is allocated for it."""

import io
import os
import random
import struct
import unittest
import zipfile

import sfxdialog
import sfxtest
from sfxdialog import PASSWORD_CAPTION

PASSWORD_BOX = 402
FILES = {"readme.txt": b"LZMA in a self-extractor.\n" * 400,
         "bin/noise.bin": bytes(random.Random(14).getrandbits(8) for _ in range(100000)),
         "bin/empty.dat": b""}


def setUpModule():
    sfxdialog.open_session()


def tearDownModule():
    sfxdialog.close_session()


def lzma_zip(files):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_LZMA) as z:
        for name, data in files.items():
            z.writestr(name, data)
    return buffer.getvalue()


def with_size(archive, name, size, dictionary):
    """The archive with the entry `name` claiming `size` bytes (local and
    central header) and an LZMA dictionary of `dictionary` bytes."""
    image = bytearray(archive)
    layout = sfxtest.zip_layout(archive)
    entry = next(e for e in layout["entries"] if e["name"] == name)
    struct.pack_into("<I", image, entry["at"] + 22, size)
    struct.pack_into("<I", image, entry["data_at"] + 5, dictionary)
    for at in layout["central"]:
        length = struct.unpack_from("<H", image, at + 28)[0]
        if bytes(image[at + 46:at + 46 + length]).decode() == name:
            struct.pack_into("<I", image, at + 24, size)
    return bytes(image)


class LzmaTest(sfxdialog.DialogTest):
    def test_lzma_entries(self):
        plain = lzma_zip(FILES)
        sealed = sfxtest.raw_zip([dict(name="lzma.txt", data=FILES["readme.txt"], method=14, aes=3, aes_password="pw"),
                                  dict(name="stored.bin", data=FILES["bin/noise.bin"], method=0)])
        too_big = with_size(plain, "readme.txt", 100 << 20, 128 << 20)
        cases = [  # archive, password, files unzipped, message, exit status
            (plain, None, FILES, None, sfxdialog.COMPLETE),
            (sealed, "pw", {"lzma.txt": FILES["readme.txt"], "stored.bin": FILES["bin/noise.bin"]}, None,
             sfxdialog.COMPLETE),
            (too_big, None, {}, "readme.txt needs more memory to unzip", sfxdialog.FAILED),
        ]
        for n, (archive, password, files, message, status) in enumerate(cases):
            with self.subTest(n=n):
                sfx = self.ws.build("lzma%d.exe" % n, archive)
                out = self.ws.path("out%d" % n)
                program = self.start(sfx, "/auto", sfxdialog.windows_path(out))
                if password:
                    self.step("wait", "--caption", PASSWORD_CAPTION, "watch", "set-text", "#%d" % PASSWORD_BOX,
                              password, "click", "OK")
                if message:
                    self.assertIn(message, self.answer("OK").message_text)
                self.assertEqual(program.wait(), status)
                got = {name.replace(os.sep, "/"): data for name, (data, _) in sfxdialog.files_under(out).items()}
                self.assertEqual(got, files)


if __name__ == "__main__":
    unittest.main(argv=sfxdialog.parse_args())
