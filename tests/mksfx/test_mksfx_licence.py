#!/usr/bin/env python3
"""--license: the licence text a self-extractor asks its user to accept. What
the builder refuses (a bad value: one line, status 2, nothing written), the
block it stores behind the configuration strings (CR LF line ends, its
length last, right before the archive), and what --list and --verify make
of it."""
import subprocess

from mksfx_testlib import *  # noqa: F401,F403
from mksfx_testlib import ARGS, main

FLAG_LICENCE = 0x2000000
LIMIT = 65536


def licence_of(image):
    """The licence text stored in front of the archive, or None."""
    r = read_record(image)
    if not r["flags"] & FLAG_LICENCE:
        return None
    length = u32(image, r["archive"] - 4)
    return image[r["archive"] - 4 - length:r["archive"] - 4]


class Refused(BuilderTest):
    def test_bad_licence_files(self):
        cases = [  # file contents (None: no such file), the reason
            (b"", "the licence file is empty"),
            (b"\xef\xbb\xbf", "the licence file is empty"),
            (b" \r\n\t\n", "the licence file holds only blanks"),
            (b"caf\xe9 au lait\n", "the licence is not text in UTF-8"),
            (b"ok\xed\xa0\x80\n", "the licence is not text in UTF-8"),  # a surrogate
            (b"bell\x07\n", "the licence holds a control character (byte 7 at offset 4)"),
            (b"nul\x00\n", "the licence holds a control character (byte 0 at offset 3)"),
            (b"esc\x1b[2J\n", "the licence holds a control character (byte 27 at offset 3)"),
            (b"x" * (LIMIT + 1), "the licence takes 65537 bytes with CR LF line ends; at most 65536"),
            # LF alone becomes CR LF: one byte more than the file holds.
            (b"x" * (LIMIT - 1) + b"\n", "the licence takes 65537 bytes"),
            (None, "cannot open the licence file"),
        ]
        for contents, reason in cases:
            with self.subTest(reason=reason, contents=contents[:16] if contents else contents):
                licence = os.path.join(tempfile.mkdtemp(prefix="mksfx-licence-"), "LICENSE.txt")
                self.addCleanup(shutil.rmtree, os.path.dirname(licence))
                if contents is not None:
                    with open(licence, "wb") as f:
                        f.write(contents)
                code, err, data = self.mksfx(SAMPLE, "--license", licence)
                self.assertEqual(code, 2, err)
                self.assertTrue(err.startswith("mksfx: --license %s: " % licence), err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn(reason, err)
                self.assertIsNone(data)

    def test_folder_is_refused(self):
        folder = tempfile.mkdtemp(prefix="mksfx-licence-")
        self.addCleanup(shutil.rmtree, folder)
        code, err, data = self.mksfx(SAMPLE, "--license", folder)
        self.assertEqual(code, 2, err)
        self.assertIn("is a folder", err)
        self.assertIsNone(data)


class Stored(BuilderTest):
    def test_text_and_line_ends(self):
        cases = [  # file, what is stored
            (b"One\nTwo\n", b"One\r\nTwo\r\n"),
            (b"One\r\nTwo", b"One\r\nTwo"),
            (b"One\rTwo\r\r\n", b"One\r\nTwo\r\n\r\n"),
            (b"\xef\xbb\xbfBOM dropped\n", b"BOM dropped\r\n"),
            ("許可証\tと Lizenz\n".encode(), "許可証\tと Lizenz\r\n".encode()),
            (b"x" * LIMIT, b"x" * LIMIT),
        ]
        for stub in all_stubs():
            for contents, stored in cases:
                with self.subTest(stub=stub, stored=stored[:24]):
                    licence = os.path.join(tempfile.mkdtemp(prefix="mksfx-licence-"), "l.txt")
                    self.addCleanup(shutil.rmtree, os.path.dirname(licence))
                    with open(licence, "wb") as f:
                        f.write(contents)
                    image = self.build(SAMPLE, "--license", licence, "--title", "T", stub=stub)
                    self.assertEqual(licence_of(image), stored)
                    r = read_record(image)
                    # The configuration strings end where the licence starts,
                    # and the stub CRC covers both.
                    self.assertEqual(image[r["config"]:r["archive"] - 4 - len(stored)], b"\0\0\0T\0\0")
                    self.assertEqual(r["crc"], stub_crc(image, r["archive"], r["flags"]))

    def test_no_licence_no_flag(self):
        image = self.build(SAMPLE)
        self.assertIsNone(licence_of(image))


class ReadBack(BuilderTest):
    def sfx(self, text, *options):
        licence = self.stub_copy(text)  # outside the folder the build writes
        image = self.build(SAMPLE, "--license", licence, *options, stub=ARGS.native_stub)
        return self.write("setup", image)

    def test_list_and_verify(self):
        path = self.sfx("\n  Licence of ÄÖÜ\nSecond line\n".encode())
        listing = subprocess.run([ARGS.mksfx, "--list", path], capture_output=True, text=True)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        self.assertIn('Licence:  36 bytes, first line "Licence of ÄÖÜ"\n', listing.stdout)
        self.assertIn("(licence)", listing.stdout)
        self.assertIn(" data/table.bin\n", listing.stdout)
        verify = subprocess.run([ARGS.mksfx, "--verify", path], capture_output=True, text=True)
        self.assertEqual(verify.returncode, 0, verify.stderr)
        self.assertIn("licence: ok (36 bytes at offset", verify.stdout)

    def test_long_first_line_is_cut_at_a_character(self):
        path = self.sfx(("x" * 59 + "é" + "y" * 40).encode())
        listing = subprocess.run([ARGS.mksfx, "--list", path], capture_output=True, text=True)
        self.assertIn('first line "' + "x" * 59 + '..."', listing.stdout)

    def test_verify_finds_a_bad_length(self):
        for length, reason in [(0, "said to take 0 bytes"), (LIMIT + 1, "said to take 65537 bytes"),
                               (0xFFFFFFF0, "said to take 4294967280 bytes")]:
            with self.subTest(length=length):
                path = self.sfx(b"Short licence\n", "--no-crc")
                image = bytearray(read(path))
                at = read_record(image)["archive"] - 4
                image[at:at + 4] = struct.pack("<I", length)
                self.write("setup", bytes(image))
                verify = subprocess.run([ARGS.mksfx, "--verify", path], capture_output=True, text=True)
                self.assertEqual(verify.returncode, 1)
                self.assertIn("the licence block: its text is " + reason, verify.stderr)


if __name__ == "__main__":
    main()
