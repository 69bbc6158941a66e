#!/usr/bin/env python3
"""mksfx --list and --verify on self-extractors of every stub: the listing
against zipfile's reading of the same archive, and --verify catching a
changed byte in each part of the file with the reason the stub would
stop for (or, for entry data, the entry it would fail on)."""
import os
import random
import subprocess
import zipfile

import sfxtest
from mksfx_testlib import *  # noqa: F401,F403
from mksfx_testlib import ARGS, main

METHODS = {zipfile.ZIP_STORED: "stored", zipfile.ZIP_DEFLATED: "deflated"}


class ReadBackTest(BuilderTest):
    def setUp(self):
        super().setUp()
        self.src = os.path.join(self.dir, "src")
        os.mkdir(self.src)
        for name, data in {"notes/readme.txt": b"Read me first.\n" * 400, "Ärger.bin": random.Random(1).randbytes(1024),
                           "empty/": None}.items():
            path = os.path.join(self.src, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if data is not None:
                with open(path, "wb") as f:
                    f.write(data)
            os.utime(os.path.dirname(path) if data is None else path, (sfxtest.SOURCE_TIME,) * 2)

    def pack(self, stub, *options):
        out = os.path.join(self.dir, "out.exe")
        r = subprocess.run([ARGS.mksfx, "--stub", stub, *options, "-o", out, self.src], capture_output=True,
                           text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        return read(out)

    def read_back(self, mode, image):
        path = self.write("read-back.exe", image)
        r = subprocess.run([ARGS.mksfx, mode, path], capture_output=True, text=True, errors="replace")
        return r.returncode, r.stdout, r.stderr.replace(path, "SFX")


class Listing(ReadBackTest):
    def test_configuration_and_entries(self):
        options = ["--title", "Démo", "--message", "Snowman ☃ ahead", "--folder", "C:\\Ziel", "--auto"]
        for stub in all_stubs():
            with self.subTest(os.path.basename(stub)):
                image = self.pack(stub, *options)
                code, out, err = self.read_back("--list", image)
                self.assertEqual((code, err), (0, ""))
                self.assertIn('Folder:   "C:\\\\Ziel"\n', out)
                self.assertIn('Message:  "Snowman ☃ ahead"\n', out)
                self.assertIn('Title:    "Démo"\n', out)
                self.assertIn('Texts:    UTF-8\n', out)
                self.assertRegex(out, r"Flags:    0x[0-9a-f]{8} \(title, auto, .*utf8-texts\)\n")
                rows = out.split("\n\n", 1)[1].splitlines()[1:-1]
                infos = zipfile.ZipFile(self.path("read-back.exe")).infolist()
                self.assertEqual(len(rows), len(infos))
                for row, info in zip(rows, infos):
                    year, month, day, hour, minute, _ = info.date_time
                    self.assertEqual(row.split(), [str(info.file_size), str(info.compress_size),
                                                   METHODS[info.compress_type],
                                                   f"{year:04}-{month:02}-{day:02}", f"{hour:02}:{minute:02}",
                                                   info.filename])
                self.assertRegex(out, r"\n +%d +%d  4 entries\n$" % (
                    sum(i.file_size for i in infos), sum(i.compress_size for i in infos)))


class Verify(ReadBackTest):
    def test_intact(self):
        for stub in all_stubs():
            with self.subTest(os.path.basename(stub)):
                code, out, err = self.read_back("--verify", self.pack(stub, "--message", "hi"))
                self.assertEqual((code, err), (0, ""))
                self.assertEqual([line.split(": ")[0] for line in out.splitlines()],
                                 ["stub CRC", "configuration block", "end of archive", "header check value",
                                  "completion marker", "entries"])
                self.assertTrue(out.endswith("entries: ok (4 decoded, 7024 bytes, every CRC matches)\n"), out)

    def test_changed_bytes(self):
        for stub in all_stubs():
            with self.subTest(os.path.basename(stub)):
                self.check_changes(stub)

    def check_changes(self, stub):
        checked = self.pack(stub, "--message", "hello there")
        unchecked = self.pack(stub, "--message", "hello there", "--no-crc")
        r = read_record(checked)
        pe = pe_offset(checked)
        crc_start = pe + 248 if pe is not None else 0
        in_stub = (crc_start + r["at"]) // 2
        in_config = r["config"] + checked[r["config"]:r["archive"]].index(b"there")
        walk = {e[0]: e for e in walk_single(checked[r["archive"]:])}
        readme = checked.index(walk[b"notes/readme.txt"][8], r["archive"])
        ärger = checked.index(walk["Ärger.bin".encode()][8], r["archive"])
        marker = r["at"] + 42
        size_field = checked.index(b"notes/readme.txt", r["archive"]) - 30 + 22
        cases = [  # name, image, offset to flip (None: cut the file there), the reason
            ("stub", checked, in_stub,
             rf"the stub CRC does not match \(.*\): a changed byte at offset {in_stub}, in the stub, "),
            ("configuration", checked, in_config,
             rf"the stub CRC does not match \(.*\): a changed byte at offset {in_config}, in the configuration block, byte "
             rf"{in_config - r['config']}, would explain it"),
            ("deflated entry's data", checked, readme + 40,
             r"'notes/readme.txt': (the deflated data is damaged|the data does not decode|the CRC does not match)"),
            ("stored entry's data", checked, ärger + 1000, r"'Ärger.bin': the CRC does not match: its data is damaged"),
            ("executable header", unchecked, 10 if pe is None else pe + 8,
             r"the header check value does not match: the executable headers changed"),
            ("cut inside the archive", checked, -(len(checked) - r["eocd"] - 2) if pe is None else None,
             r"no end of the archive where the record places it"),
            ("completion marker", unchecked, marker, r"the completion marker is 0"),
            ("size in a local header", checked, size_field,
             r"'notes/readme.txt': its size of 4294967040 bytes cannot come from \d+ bytes of deflated data"),
        ]
        for name, image, at, reason in cases:
            if at is None:
                continue
            with self.subTest(name):
                if name == "completion marker":
                    changed = image[:at] + b"\0\0" + image[at + 2:]
                elif name == "size in a local header":
                    changed = image[:at] + b"\0\xff\xff\xff" + image[at + 4:]
                elif at < 0:
                    changed = image[:r["eocd"] + 2]
                else:
                    changed = sfxtest.flip(image, at)
                code, out, err = self.read_back("--verify", changed)
                self.assertEqual(code, 1, out + err)
                self.assertRegex(err, "^mksfx: SFX: " + reason)
                self.assertEqual(err.count("\n"), 1, err)

    def test_encrypted_needs_the_password(self):
        image = self.pack(ARGS.native_stub, "--password-file", self.write("pw", b"sesame\n"))
        code, _, err = self.read_back("--verify", image)
        self.assertEqual(code, 1)
        self.assertIn("is encrypted; give --password-file to check it", err)

    def test_spanned_set_refused(self):
        r = subprocess.run([ARGS.mksfx, "--stub", ARGS.native_stub, "--span", "16M", "-o",
                            os.path.join(self.dir, "OUT.EXE"), self.src], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = subprocess.run([ARGS.mksfx, "--verify", os.path.join(self.dir, "disk1", "OUT.EXE")],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 1)
        self.assertIn("a spanned set: its entries lie on the other disks", r.stderr)


if __name__ == "__main__":
    main()
