#!/usr/bin/env python3
"""mksfx --lzma and --best with LZMA: which method each file gets, the
method-14 header as written, the same bytes twice, other tools (7z, bsdtar,
Python's zipfile) and the native self-extractor unpacking the result byte
for byte, and --list and --verify on LZMA entries."""
import os
import random
import struct
import subprocess
import zipfile

import sfxtest
from mksfx_testlib import ARGS, all_stubs, main
from test_mksfx_folders import FolderTest, files_and_times, packed_entries

ZIP_LZMA = zipfile.ZIP_LZMA
END_MARKER_FLAG = 0x2
LCLPPB_DEFAULT = (2 * 5 + 0) * 9 + 3  # pb 2, lp 0, lc 3

WORDS = [b"alpha", b"beta", b"gamma", b"delta", b"epsilon", b"zeta", b"eta", b"theta"]


def records(n, seed):
    """n bytes of fixed-size binary records, as in tables and executables:
    LZMA's position contexts and repeated distances make it much smaller
    than deflate's stream."""
    rng = random.Random(seed)
    out = bytearray()
    i = 0
    while len(out) < n:
        out += struct.pack("<I", i * 7) + rng.choice(WORDS).ljust(8, b"\0") + bytes([rng.randrange(4)]) * 4
        i += 1
    return bytes(out[:n])


# name: (data, method, dictionary size for an LZMA entry)
FILES = {
    "big/records-200000.txt": (records(200000, 1), ZIP_LZMA, 256 << 10),   # over 64 KiB: 192 KiB < size
    "records-70000.txt": (records(70000, 2), ZIP_LZMA, 96 << 10),          # 2^16 + 2^15
    "records-5000.txt": (records(5000, 3), ZIP_LZMA, 6 << 10),             # 2^12 + 2^11
    "records-3000.txt": (records(3000, 4), ZIP_LZMA, 4 << 10),             # the smallest dictionary
    "abc.txt": (b"abc" * 10, zipfile.ZIP_DEFLATED, None),               # deflate's few bytes beat LZMA's header
    "noise.bin": (random.Random(5).randbytes(100000), zipfile.ZIP_STORED, None),  # neither shrinks it
    "tiny.txt": (b"hi\n", zipfile.ZIP_STORED, None),
    "empty": (b"", zipfile.ZIP_STORED, None),
}


def write_files(root, files):
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def entry_data(sfx, info):
    """The packed data of an entry, behind its local header."""
    image = sfxtest.read(sfx)
    at = info.header_offset  # zipfile counts it from the file's start, stub included
    assert image[at:at + 4] == b"PK\x03\x04"
    name_length, extra_length = struct.unpack_from("<HH", image, at + 26)
    begin = at + 30 + name_length + extra_length
    return image[begin:begin + info.compress_size]


class LzmaTest(FolderTest):
    def setUp(self):
        super().setUp()
        self.src = self.path("src")
        write_files(self.src, {name: data for name, (data, _, _) in FILES.items()})
        self.want = {name: data for name, (data, _, _) in FILES.items()}

    def unpacked(self, root):
        got, _ = files_and_times(root)
        return {name.replace(os.sep, "/"): data for name, (data, _) in got.items()}

    def read_with_zipfile(self, sfx):
        with zipfile.ZipFile(sfx) as z:
            return {i.filename: z.read(i) for i in z.infolist() if not i.is_dir()}


class Methods(LzmaTest):
    def test_each_file_gets_the_smallest(self):
        sfx = self.pack("--lzma", self.src)
        entries = {e.filename: e for e in packed_entries(sfx)}
        for name, (data, method, dictionary) in FILES.items():
            with self.subTest(name):
                e = entries[name]
                self.assertEqual(e.compress_type, method)
                if method != ZIP_LZMA:
                    self.assertEqual((e.extract_version, e.create_version), (20 if method == 8 else 10, 20))
                    continue
                # Version 6.3, no end marker: the entry's size ends the stream.
                self.assertEqual((e.extract_version, e.create_version, e.flag_bits & END_MARKER_FLAG), (63, 63, 0))
                packed = entry_data(sfx, e)
                properties_size, lclppb, dictionary_size = struct.unpack_from("<HBI", packed, 2)
                self.assertEqual((properties_size, lclppb, dictionary_size), (5, LCLPPB_DEFAULT, dictionary))
        # LZMA where it beats deflate: smaller than the default build's deflate.
        deflated = {e.filename: e for e in packed_entries(self.pack(self.src, out=self.path("deflate.sfx")))}
        self.assertLess(entries["big/records-200000.txt"].compress_size,
                        deflated["big/records-200000.txt"].compress_size * 0.7)
        self.assertEqual(entries["abc.txt"].compress_size, deflated["abc.txt"].compress_size)

    def test_executables_without_position_bits(self):
        # x86 code ("MZ") is also packed with pb 0, and that is kept when it
        # is smaller, as it is for the Windows stub itself.
        stubs = [s for s in all_stubs() if s.endswith(".exe") and os.path.exists(s)]
        if not stubs:
            self.skipTest("no Windows stub built")
        src = self.path("exe")
        write_files(src, {"setup.exe": sfxtest.read(stubs[0]), "notes.txt": self.want["big/records-200000.txt"]})
        entries = {e.filename: e for e in packed_entries(self.pack("--lzma", src, out=self.path("exe.sfx")))}
        for name, lclppb in (("setup.exe", 3), ("notes.txt", LCLPPB_DEFAULT)):
            with self.subTest(name):
                self.assertEqual(entries[name].compress_type, ZIP_LZMA)
                self.assertEqual(entry_data(self.path("exe.sfx"), entries[name])[4], lclppb)

    def test_same_bytes_twice(self):
        first = sfxtest.read(self.pack("--lzma", self.src, out=self.path("1.sfx")))
        second = sfxtest.read(self.pack("--lzma", self.src, out=self.path("2.sfx")))
        self.assertEqual(first, second)

    def test_best_keeps_the_smallest(self):
        # --best: per file, no larger than either deflate (libdeflate) or
        # LZMA alone; small files keep Zopfli's time short.
        small = {name: data for name, (data, _, _) in FILES.items() if len(data) <= 5000}
        src = self.path("small")
        write_files(src, small)
        builds = {option: {e.filename: e for e in packed_entries(self.pack(*option, src, out=self.path("b.sfx")))}
                  for option in ((), ("--lzma",), ("--best",))}
        for name in small:
            with self.subTest(name):
                best = builds[("--best",)][name].compress_size
                self.assertLessEqual(best, builds[()][name].compress_size)
                self.assertLessEqual(best, builds[("--lzma",)][name].compress_size)
        self.assertEqual(builds[("--best",)]["records-5000.txt"].compress_type, ZIP_LZMA)

    def test_refused_with_fast(self):
        code, err = self.run_mksfx("--lzma", "--fast", self.src)
        self.assertEqual((code, err.splitlines()[0]), (2, "mksfx: --fast and --lzma do not go together"))


class Unpacking(LzmaTest):
    def test_native_self_extractor(self):
        sfx = self.pack("--lzma", self.src)
        code, err = sfxtest.run_sfx(sfx, "/auto", "out", cwd=self.dir)
        self.assertEqual(code, 0, err)
        self.assertEqual(self.unpacked(self.path("out")), self.want)

    def test_other_tools(self):
        sfx = self.pack("--lzma", self.src)
        self.assertEqual(self.read_with_zipfile(sfx), self.want)
        tools = [  # each unzips into the current folder
            ("7z", ["7z", "x", "-y", "-bd", sfx]),
            ("bsdtar", ["bsdtar", "-xf", sfx]),
        ]
        for name, command in tools:
            with self.subTest(name):
                out = self.path("out-" + name)
                os.mkdir(out)
                run = subprocess.run(command, cwd=out, capture_output=True, text=True, timeout=120)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertEqual(self.unpacked(out), self.want)


class ReadBack(LzmaTest):
    def read_back(self, mode, path):
        run = subprocess.run([ARGS.mksfx, mode, path], capture_output=True, text=True, errors="replace")
        return run.returncode, run.stdout, run.stderr.replace(path, "SFX")

    def test_list_and_verify(self):
        sfx = self.pack("--lzma", self.src)
        code, out, err = self.read_back("--list", sfx)
        self.assertEqual((code, err), (0, ""))
        self.assertRegex(out, r"\n +200000 +\d+  lzma  .* big/records-200000\.txt\n")
        code, out, err = self.read_back("--verify", sfx)
        self.assertEqual((code, err), (0, ""))
        self.assertIn("entries: ok (9 decoded, %d bytes, every CRC matches)\n" % sum(map(len, self.want.values())),
                      out)

    def test_verify_finds_damage(self):
        sfx = self.pack("--lzma", self.src)
        image = sfxtest.read(sfx)
        info = {e.filename: e for e in packed_entries(sfx)}["big/records-200000.txt"]
        at = image.index(entry_data(sfx, info)) + 2000
        changed = self.path("changed.sfx")
        with open(changed, "wb") as f:
            f.write(sfxtest.flip(image, at))
        code, _, err = self.read_back("--verify", changed)
        self.assertEqual(code, 1, err)
        self.assertRegex(err, r"^mksfx: SFX: 'big/records-200000\.txt': (the LZMA data is damaged|the data does not "
                              r"decode to its size|the CRC does not match)")

    def test_end_marker_as_flagged(self):
        # Python's zipfile ends its LZMA streams with a marker and sets flag
        # bit 1; without the flag, the marker is an error.
        data = records(20000, 9)
        archive = sfxtest.make_zip({"marked.txt": data}, ZIP_LZMA)
        self.assertEqual(archive[6] & END_MARKER_FLAG, END_MARKER_FLAG)
        unflagged = bytearray(archive)
        unflagged[6] &= ~END_MARKER_FLAG
        central = archive.index(b"PK\x01\x02")
        unflagged[central + 8] &= ~END_MARKER_FLAG
        cases = [  # archive, the reason --verify gives (None: it passes)
            (archive, None),
            (bytes(unflagged), r"'marked\.txt': the LZMA data is damaged"),
        ]
        for zip_bytes, reason in cases:
            with self.subTest(reason=reason):
                zip_path = self.path("in.zip")
                with open(zip_path, "wb") as f:
                    f.write(zip_bytes)
                sfx = self.pack(zip_path)
                code, out, err = self.read_back("--verify", sfx)
                if reason is None:
                    self.assertEqual((code, err), (0, ""))
                else:
                    self.assertEqual(code, 1, out)
                    self.assertRegex(err, "^mksfx: SFX: " + reason)


if __name__ == "__main__":
    main()
