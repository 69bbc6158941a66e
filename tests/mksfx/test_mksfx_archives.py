#!/usr/bin/env python3
"""Which archives mksfx takes as they are, which it rewrites into the form the
stub walks (local headers trusted front to back), and which it refuses.

A rewritten archive is checked three ways: the stub's walk (mksfx_testlib.
walk_single) finds every entry with the central directory's CRC and sizes in
its local header; Python's zipfile sees the same entries as in the original
(names, times, flags, methods, bytes); and unzip -t accepts it without a
warning, so the central directory's offsets are right.
"""
import io
import os
import shutil
import struct
import subprocess
import tempfile
import zipfile

from mksfx_testlib import (BuilderTest, Unseekable, entry, forced_zip64, main, raw_zip, read_record,
                           streamed_zip, walk_single, zip64_locator_zip, zip_with, SAMPLE)


def end_record_at(archive):
    return archive.rindex(b"PK\x05\x06")


def patched(archive, at, fmt, value):
    b = bytearray(archive)
    struct.pack_into(fmt, b, at, value)
    return bytes(b)


def central_header_at(archive, index=0):
    at = struct.unpack_from("<I", archive, end_record_at(archive) + 16)[0]
    for _ in range(index):
        at += 46 + sum(struct.unpack_from("<3H", archive, at + 28))
    return at


# ----------------------------------------------------------- archive makers

SOURCE = {  # name -> data; None makes a folder
    "docs/": None,
    "docs/readme.txt": b"".join(b"line %d of the text\n" % i for i in range(400)),
    "random.bin": os.urandom(20000),
    "empty.txt": b"",
    "table.bin": bytes(range(256)) * 16,
}


def python_unseekable():
    out = Unseekable()
    with zipfile.ZipFile(out, "w") as z:
        for name, data in SOURCE.items():
            info = zipfile.ZipInfo(name, (2021, 3, 4, 5, 6, 8))
            method = zipfile.ZIP_STORED if name.endswith((".bin", "/")) else zipfile.ZIP_DEFLATED
            z.writestr(info, data or b"", compress_type=method)
    return bytes(out.data)


def source_tree():
    folder = tempfile.mkdtemp(prefix="mksfx-source-")
    for name, data in SOURCE.items():
        path = os.path.join(folder, name)
        if data is None:
            os.makedirs(path, exist_ok=True)
        else:
            with open(path, "wb") as f:
                f.write(data)
            os.utime(path, (1600000000, 1600000000))
    return folder


def run_tool(command, folder, stdin=None):
    """A tool's archive as written to a pipe (stdout) or to a file (OUT)."""
    out = os.path.join(folder, "..", os.path.basename(folder) + ".zip")
    if os.path.exists(out):
        os.remove(out)
    run = subprocess.run([part.replace("OUT", out) for part in command], cwd=folder, input=stdin,
                         capture_output=True, check=True)
    if "OUT" not in command:
        return run.stdout
    with open(out, "rb") as f:
        data = f.read()
    os.remove(out)
    return data


# Tools that write sizes and CRC behind the data (or, not knowing the size of
# their input, in ZIP64 fields): name, program, command line, stdin.
TOOL_ARCHIVES = [
    ("zip -fd", "zip", ["zip", "-q", "-r", "-fd", "OUT", "."], None),
    ("zip -fd to a pipe", "zip", ["zip", "-q", "-r", "-fd", "-", "."], None),
    ("zip from stdin to a pipe", "zip", ["zip", "-q", "-", "-"], SOURCE["docs/readme.txt"]),
    ("zip from stdin to a file", "zip", ["zip", "-q", "OUT", "-"], SOURCE["docs/readme.txt"]),
    ("jar", "jar", ["jar", "cfM", "OUT", "."], None),
]


class ArchiveTest(BuilderTest):
    def archive_part(self, zip_bytes, *options):
        """Builds on the first stub (not a PE: nothing pads the archive);
        returns (archive as appended, record, mksfx's stderr)."""
        code, err, out = self.mksfx(zip_bytes, *options)
        self.assertEqual(code, 0, err)
        r = read_record(out)
        return out[r["archive"]:], r, err

    def assertSameEntries(self, original, rewritten):
        old = zipfile.ZipFile(io.BytesIO(original))
        new = zipfile.ZipFile(io.BytesIO(rewritten))
        fields = ("filename", "date_time", "flag_bits", "compress_type", "CRC", "file_size", "compress_size",
                  "external_attr", "extra", "comment")
        for a, b in zip(old.infolist(), new.infolist(), strict=True):
            self.assertEqual([getattr(b, f) for f in fields], [getattr(a, f) for f in fields], a.filename)
            self.assertEqual(new.read(b), old.read(a), a.filename)
        self.assertEqual(new.comment, old.comment)

    def assertWalkable(self, archive, r):
        """The stub's walk finds every entry that the central directory lists,
        with the same CRC and sizes, and the record points at the end record."""
        walked = walk_single(archive)
        listed = {i.filename.encode("cp437" if not i.flag_bits & 0x800 else "utf-8"): i
                  for i in zipfile.ZipFile(io.BytesIO(archive)).infolist()}
        self.assertEqual(sorted(w[0] for w in walked), sorted(listed))
        for name, flags, method, time, date, crc, packed, size, data in walked:
            info = listed[name]
            self.assertEqual((crc, packed, size), (info.CRC, info.compress_size, info.file_size), name)
        self.assertEqual(r["eocd"] - r["archive"], end_record_at(archive))
        self.assertEqual(r["total"], sum(i.file_size for i in listed.values()))

    def assertUnzipAccepts(self, archive):
        if not shutil.which("unzip"):
            return
        path = self.write("rewritten.zip", archive)
        run = subprocess.run(["unzip", "-t", path], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertNotIn("warning", (run.stdout + run.stderr).lower())

    def assertRewritten(self, original, note):
        archive, r, err = self.archive_part(original)
        self.assertIn(note, err)
        self.assertWalkable(archive, r)
        self.assertSameEntries(original, archive)
        self.assertUnzipAccepts(archive)
        return archive


class StreamedArchives(ArchiveTest):
    """Archives whose local headers lack their sizes get them from the
    central directory; bit 3 and a 16-byte signed descriptor stay."""

    def test_python_unseekable(self):
        original = python_unseekable()
        self.assertTrue(walk_single_fails(original))
        archive = self.assertRewritten(original, "put the CRC and sizes into 4 local headers")
        self.assertTrue(all(flags & 8 for _, flags, *rest in walk_single(archive)))

    def test_tools(self):
        folder = source_tree()
        self.addCleanup(shutil.rmtree, folder)
        for label, program, command, stdin in TOOL_ARCHIVES:
            with self.subTest(label):
                if not shutil.which(program):
                    self.skipTest(program + " is not installed")
                original = run_tool(command, folder, stdin)
                self.assertRewritten(original, "mksfx: note:")

    def test_hand_made_descriptors(self):
        # A 12-byte descriptor without signature and a 24-byte one with
        # 64-bit sizes both become the 16-byte form; nothing else changes.
        for form, name in (("bare", "d"), ("wide", "d"), ("bare", "d" * 1000)):
            with self.subTest(form=form, name_length=len(name)):
                expected = raw_zip([entry(name, flags=8, descriptor="sig"), entry("e")])
                original = raw_zip([entry(name, flags=8, local_sizes="zero", descriptor=form), entry("e")])
                archive, r, err = self.archive_part(original)
                self.assertEqual(archive, expected)
                self.assertIn("rewrote 1 data descriptor as 16 bytes with signature", err)


def walk_single_fails(archive):
    try:
        walk_single(archive)
    except AssertionError:
        return True
    return False


class RepairedArchives(ArchiveTest):
    """Bytes that belong to no entry are dropped, redundant ZIP64 records too;
    the result is exactly the archive without them."""

    def test_repairs(self):
        two = [entry("a", data=b"first" * 30), entry("b", data=b"second")]
        locator = zip64_locator_zip()
        end = end_record_at(locator)
        cases = [
            ("prefix counted in the offsets", raw_zip(two, prefix=b"MZ\x90\0stub" * 20), raw_zip(two),
             "dropped 160 bytes in front of the first entry"),
            ("prefix not counted (concatenated)", b"junk" + SAMPLE, SAMPLE, "dropped 4 bytes in front"),
            ("bytes between entries", raw_zip(two, gap=b"\0" * 8), raw_zip(two),
             "dropped 8 bytes that belong to no entry"),
            ("ZIP64 end record repeating the end record", locator, locator[:end - 76] + locator[end:],
             "dropped the ZIP64 end record and locator"),
        ]
        for label, original, expected, note in cases:
            with self.subTest(label):
                archive, r, err = self.archive_part(original)
                self.assertEqual(archive, expected)
                self.assertIn(note, err)
                self.assertWalkable(archive, r)

    def test_local_zip64_field(self):
        archive = self.assertRewritten(forced_zip64(), "dropped the ZIP64 extra field of 1 local header")
        self.assertNotIn(b"\x01\x00\x10\x00", archive[:end_record_at(archive)])

    def test_walkable_archives_unchanged(self):
        cases = [
            ("made by zipfile", SAMPLE),
            ("descriptor and sizes in the local header", raw_zip([entry("d", flags=8, descriptor="sig"), entry("e")])),
            ("central directory in another order", raw_zip([entry("a"), entry("b")], reverse_central=True)),
            ("200-byte name", zip_with(("n" * 200, b"x"))),
            ("1,000-byte name", zip_with(("n" * 1000, b"x"))),
            ("65,535-byte name", zip_with((("d" * 254 + "/") * 256 + "n" * 255, b"x"))),
            ("encrypted", raw_zip([entry("plain"), entry("secret", flags=1, data=bytes(12) + b"payload")])),
            ("LZMA entry (method 14)", zip_with(("l.txt", b"lz" * 50, zipfile.ZIP_LZMA))),
        ]
        for label, original in cases:
            with self.subTest(label):
                archive, r, err = self.archive_part(original)
                self.assertEqual(archive, original)
                self.assertNotIn("note", err)


class NamesTheStubRefuses(ArchiveTest):
    def test_noted_and_kept(self):
        # An archive goes in as it is, but each entry name the self-extractor
        # will refuse (and stop at) is noted, decoded as the stub decodes it.
        original = raw_zip([entry("ok.txt"), entry("COM¹.txt", flags=0x800), entry(b"lpt\xb3.log"),
                            entry("../up.txt"), entry("a/b?.txt"), entry(b"bad\xff.txt", flags=0x800),
                            entry("COM⁴.txt", flags=0x800)])
        archive, r, err = self.archive_part(original)
        self.assertEqual(archive, original)
        notes = [("COM¹.txt", "it could write outside the folder unzipped into, or to a device"),
                 ("lpt³.log", "it could write outside the folder unzipped into, or to a device"),
                 ("../up.txt", "it could write outside the folder unzipped into, or to a device"),
                 ("a/b?.txt", "it could write outside the folder unzipped into, or to a device"),
                 ("bad\\xff.txt", "it is flagged as UTF-8 and is not")]
        self.assertEqual(err, "".join("mksfx: note: %s: entry '%s': the self-extractor will refuse this name (%s)\n"
                                      % (self.path("in.zip"), name, why) for name, why in notes))


class ArchiveRefusals(ArchiveTest):
    """What the stub could not walk, and what the builder cannot repair
    without guessing, is refused with the reason and the entry."""

    def test_refusals(self):
        locator = zip64_locator_zip()
        sample_central = central_header_at(SAMPLE)
        streamed = streamed_zip()
        cases = [
            ("not a ZIP file", b"plain text, no archive\n" * 10, "no end-of-central-directory record"),
            ("empty archive", zip_with(), "holds no entries"),
            ("ZIP64 entry", patched(SAMPLE, sample_central + 20, "<I", 0xFFFFFFFF), "entry 'readme.txt': ZIP64"),
            ("ZIP64 end record with its own values",
             patched(locator, end_record_at(locator) - 76 + 24, "<Q", 3), "holds other values"),
            # A long name is cut in the message, never inside a character.
            ("method 12, long name", zip_with(("a" + "é" * 600, b"bz" * 50, zipfile.ZIP_BZIP2)),
             "entry '" + "a" + "é" * 99 + "...': compression method 12"),
            ("method 12", zip_with(("b.txt", b"bz" * 50, zipfile.ZIP_BZIP2)),
             "entry 'b.txt': compression method 12"),
            ("local sizes disagree", raw_zip([entry("w", local_sizes="wrong")]), "entry 'w': sizes or CRC"),
            ("descriptor disagrees", raw_zip([entry("d", flags=8, local_sizes="zero", descriptor="wrong")]),
             "entry 'd': bit 3 is set, but no data descriptor behind the data matches"),
            ("compressed size unknown", raw_zip([entry("u", flags=8, local_sizes="zero"), entry("v")]),
             "entry 'u': bit 3 is set, but no data descriptor"),
            ("central size wrong for a streamed entry",
             patched(streamed, central_header_at(streamed) + 20, "<I", 7),
             "entry 'streamed.txt': bit 3 is set, but no data descriptor"),
            ("local header the directory does not list",
             raw_zip([entry("a"), entry("b", listed=False), entry("c")]), "does not list (the central directory is stale"),
            ("local header with another name", raw_zip([entry("a", central_name=b"x")]),
             "entry 'x': the local header at offset 0 names 'a'"),
            ("directory points at no local header", patched(SAMPLE, sample_central + 42, "<I", 3),
             "entry 'readme.txt': no local header at offset 3"),
            ("overlapping entries", raw_zip([entry("a"), entry("b")], duplicate_central=True), "overlap"),
            ("encrypted entry shorter than its encryption header", raw_zip([entry("s", flags=1, data=b"short")]),
             "entry 's': encrypted, but shorter than its 12-byte encryption header"),
            ("multi-disk", raw_zip([entry("a")], disk=1), "multi-disk"),
        ]
        for label, data, reason in cases:
            with self.subTest(label):
                self.assertRefused(data, reason)


if __name__ == "__main__":
    main()
