#!/usr/bin/env python3
"""Tests of the builder mksfx, run through ctest.

    test_mksfx.py --mksfx PATH --stub PATH [--stub PATH ...] [--optional-stub PATH ...]

Every stub given (PE or not) is built on and its output checked; an optional
stub that does not exist yet is reported as skipped. The header check and the
stub CRC are recomputed here by an independent model of what the stub does at
start-up.
"""
import argparse
import io
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

ARGS = None
MAGIC = b"QVL\x01sfx\x02"
RECORD_SIZE = 58

FLAG_OVERWRITE = 0x2
FLAG_HAS_TITLE = 0x10
FLAG_ENCRYPTED = 0x100
FLAG_AUTO = 0x200
FLAG_CRC_AFTER_HEADERS = 0x800
FLAG_TITLE_WINDOW = 0x40000
FLAG_ASK_FIRST = 0x80000
FLAG_ASK_OKCANCEL = 0x100000


def read(path):
    with open(path, "rb") as f:
        return f.read()


def u16(b, at):
    return struct.unpack_from("<H", b, at)[0]


def u32(b, at):
    return struct.unpack_from("<I", b, at)[0]


# ---------------------------------------------------------------- ZIP makers

def zip_with(*entries, **options):
    """An archive made by zipfile: entries are (name, data[, method])."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", **options) as z:
        for name, data, *method in entries:
            z.writestr(zipfile.ZipInfo(name), data, compress_type=method[0] if method else zipfile.ZIP_STORED)
    return buf.getvalue()


class Unseekable(io.RawIOBase):
    """A stream zipfile cannot seek back on, so it writes data descriptors."""
    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def streamed_zip():
    out = Unseekable()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("streamed.txt", b"written to a pipe\n" * 20, compress_type=zipfile.ZIP_DEFLATED)
    return bytes(out.data)


def forced_zip64():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        with z.open("forced", "w", force_zip64=True) as f:
            f.write(b"small but forced")
    return buf.getvalue()


def zip64_locator_zip():
    # zipfile writes the ZIP64 end record and locator once the entry count
    # reaches this limit.
    saved = zipfile.ZIP_FILECOUNT_LIMIT
    zipfile.ZIP_FILECOUNT_LIMIT = 1
    try:
        return zip_with(("a", b"1"), ("b", b"2"))
    finally:
        zipfile.ZIP_FILECOUNT_LIMIT = saved


def raw_zip(entries, reverse_central=False, gap=b"", disk=0):
    """An archive laid out by hand. Each entry: dict(name, data, flags=0,
    method=0, local_sizes='real'|'zero'|'wrong', descriptor=None|'sig'|'bare')."""
    body, central = bytearray(), []
    for i, e in enumerate(entries):
        name, data = e["name"], e["data"]
        flags, method = e.get("flags", 0), e.get("method", 0)
        crc, size = zlib.crc32(data), len(data)
        lcrc, lpacked, lsize = {"real": (crc, size, size), "zero": (0, 0, 0),
                                "wrong": (crc, size + 1, size)}[e.get("local_sizes", "real")]
        if i > 0:
            body += gap
        offset = len(body)
        body += struct.pack("<4s5H3I2H", b"PK\x03\x04", 20, flags, method, 0, 0x21,
                            lcrc, lpacked, lsize, len(name), 0) + name + data
        if e.get("descriptor") == "sig":
            body += struct.pack("<4s3I", b"PK\x07\x08", crc, size, size)
        elif e.get("descriptor") == "bare":
            body += struct.pack("<3I", crc, size, size)
        central.append(struct.pack("<4s6H3I5H2I", b"PK\x01\x02", 20, 20, flags, method, 0, 0x21,
                                   crc, size, size, len(name), 0, 0, 0, 0, 0, offset) + name)
    if reverse_central:
        central.reverse()
    cd = b"".join(central)
    end = struct.pack("<4s4H2IH", b"PK\x05\x06", disk, disk, len(entries), len(entries),
                      len(cd), len(body), 0)
    return bytes(body) + cd + end


def entry(name, **kw):
    return dict(name=name.encode() if isinstance(name, str) else name, data=kw.pop("data", b"some data"), **kw)


# ----------------------------------------------- the stub's view of the file

def pe_offset(img):
    """Offset of the PE signature, or None: the header check's notion of PE."""
    if len(img) < 64 or img[:2] != b"MZ":
        return None
    pe = u32(img, 60)
    if pe < 64 or pe + 24 > len(img) or img[pe:pe + 4] != b"PE\0\0":
        return None
    return pe


def header_check(img):
    img = img[:4096]
    pe = pe_offset(img)
    end = 64 if pe is None else pe + 24 + u16(img, pe + 20) + 40 * u16(img, pe + 6)
    if end > len(img):
        return 0
    covered = bytearray(img[:end])
    if pe is not None:
        covered[pe + 88:pe + 92] = bytes(4)     # CheckSum
        covered[pe + 152:pe + 160] = bytes(8)   # certificate table entry
    return zlib.crc32(covered) or 0xFFFFFFFF


def stub_crc(img, archive_offset, flags):
    """The stub CRC as start-up recomputes it: first magic, CRC field zeroed."""
    buf = bytearray(img[:archive_offset])
    at = buf.find(MAGIC)
    buf[at + 8:at + 12] = bytes(4)
    start = u32(buf, 60) + 248 if flags & FLAG_CRC_AFTER_HEADERS else 0
    return zlib.crc32(buf[start:])


def read_record(img):
    at = img.find(MAGIC)
    assert at >= 0 and img.find(MAGIC, at + 1) < 0
    r = img[at:at + RECORD_SIZE]
    return dict(at=at, crc=u32(r, 8), archive=u32(r, 12), config=u32(r, 16), eocd=u32(r, 20),
                total=u32(r, 24), flags=u32(r, 28), reserved=r[32:42], marker=u16(r, 42), check=u32(r, 54))


def sections(img):
    pe = pe_offset(img)
    table = pe + 24 + u16(img, pe + 20)
    return [dict(header=table + 40 * i, name=img[table + 40 * i:table + 40 * i + 8].rstrip(b"\0"),
                 vsize=u32(img, table + 40 * i + 8), va=u32(img, table + 40 * i + 12),
                 rsize=u32(img, table + 40 * i + 16), raw=u32(img, table + 40 * i + 20),
                 flags=u32(img, table + 40 * i + 36))
            for i in range(u16(img, pe + 6))]


def pe_checksum(img):
    field = pe_offset(img) + 24 + 64
    data = bytearray(img)
    data[field:field + 4] = bytes(4)
    if len(data) % 2:
        data += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return ((total & 0xFFFF) + (total >> 16) + len(img)) & 0xFFFFFFFF


# --------------------------------------------------------------- test helpers

class BuilderTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mksfx-test-")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def stub_copy(self, data):
        """A changed stub, kept outside the folder the builder writes to."""
        path = os.path.join(tempfile.mkdtemp(prefix="mksfx-stub-"), "stub")
        self.addCleanup(shutil.rmtree, os.path.dirname(path))
        with open(path, "wb") as f:
            f.write(data)
        return path

    def pe_stubs(self):
        stubs = [s for s in all_stubs() if pe_offset(read(s))]
        if not stubs:
            self.skipTest("no PE stub given")
        return stubs

    def mksfx(self, zip_bytes, *options, stub=None):
        """Runs mksfx; returns (exit code, stderr, output bytes or None)."""
        for leftover in os.listdir(self.dir):
            os.remove(self.path(leftover))
        archive = self.write("in.zip", zip_bytes)
        out = self.path("out.exe")
        run = subprocess.run([ARGS.mksfx, "--stub", stub or ARGS.stubs[0], *options, "-o", out, archive],
                             capture_output=True, text=True, errors="replace", timeout=60)
        data = read(out) if os.path.exists(out) else None
        return run.returncode, run.stderr, data

    def build(self, zip_bytes, *options, stub=None):
        code, err, data = self.mksfx(zip_bytes, *options, stub=stub)
        self.assertEqual(code, 0, err)
        return data

    def assertRefused(self, zip_bytes, reason, *options, stub=None):
        code, err, data = self.mksfx(zip_bytes, *options, stub=stub)
        self.assertNotEqual(code, 0, "accepted, expected: " + reason)
        self.assertIn(reason, err)
        self.assertIsNone(data, "a refused build left an output file")
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.zip"], "a refused build left files behind")


def all_stubs():
    present = [s for s in ARGS.optional_stubs if os.path.exists(s)]
    return ARGS.stubs + present


SAMPLE = zip_with(("readme.txt", b"Read me first.\n" * 40, zipfile.ZIP_DEFLATED),
                  ("data/", b""),
                  ("data/table.bin", bytes(range(256)) * 8))
SAMPLE_TOTAL = 15 * 40 + 256 * 8


# --------------------------------------------------------------------- tests

class ArchiveRefusals(BuilderTest):
    """What the stub could not walk is refused, with the reason and entry."""

    def test_refusals(self):
        cases = [
            ("not a ZIP file", b"plain text, no archive\n" * 10, "no end-of-central-directory record"),
            ("empty archive", zip_with(), "holds no entries"),
            ("bytes in front", b"junk" + SAMPLE, "central directory does not end at the end record"),
            ("ZIP64 extra field", forced_zip64(), "entry 'forced': ZIP64"),
            ("ZIP64 end locator", zip64_locator_zip(), "ZIP64"),
            ("201-byte name", zip_with(("n" * 201, b"x")), "name is 201 bytes long"),
            ("method 12", zip_with(("b.txt", b"bz" * 50, zipfile.ZIP_BZIP2)),
             "entry 'b.txt': compression method 12"),
            ("method 14", zip_with(("l.txt", b"lz" * 50, zipfile.ZIP_LZMA)),
             "entry 'l.txt': compression method 14"),
            ("sizes only in data descriptor", streamed_zip(), "entry 'streamed.txt': sizes and CRC are only"
             " in a data descriptor behind the data, not in the local header; not supported yet"),
            ("data descriptor without signature",
             raw_zip([entry("d", flags=8, descriptor="bare"), entry("e")]), "data descriptor without its signature"),
            ("local sizes disagree", raw_zip([entry("w", local_sizes="wrong")]), "entry 'w': sizes or CRC"),
            ("central directory out of order", raw_zip([entry("a"), entry("b")], reverse_central=True),
             "entry 'b': local header at offset"),
            ("gap between entries", raw_zip([entry("a"), entry("b")], gap=b"\0" * 8), "entry 'b': local header"),
            ("multi-disk", raw_zip([entry("a")], disk=1), "multi-disk"),
        ]
        for label, data, reason in cases:
            with self.subTest(label):
                self.assertRefused(data, reason)

    def test_accepted_edges(self):
        cases = [
            ("200-byte name", zip_with(("n" * 200, b"x"))),
            ("data descriptor with sizes in the local header", raw_zip([entry("d", flags=8, descriptor="sig"),
                                                                       entry("e")])),
            ("stored and deflated", SAMPLE),
        ]
        for label, data in cases:
            with self.subTest(label):
                self.build(data)


class ConfigLimits(BuilderTest):
    def test_string_limits(self):
        cases = [("--folder", 260), ("--message", 513), ("--title", 64), ("--info", 511)]
        for option, limit in cases:
            with self.subTest(option):
                self.build(SAMPLE, option, "x" * limit)
                self.assertRefused(SAMPLE, f"{option} is {limit + 1} bytes long", option, "x" * (limit + 1))

    def test_block_limit(self):
        # Each string within its limit, together more than the stub reads.
        self.assertRefused(SAMPLE, "at most 1256 are allowed together",
                           "--folder", "f" * 260, "--message", "m" * 513, "--title", "t" * 64, "--info", "i" * 450)


class RecordFields(BuilderTest):
    """The filled-in record, read back from the output of every stub."""

    def test_fields(self):
        options = ["--folder", "C:\\Target", "--message", "Unzip now?", "--title", "Demo",
                   "--info", "Built by the tests.", "--ask-first", "--ok-cancel", "--auto",
                   "--overwrite", "--title-window"]
        option_flags = (FLAG_HAS_TITLE | FLAG_ASK_FIRST | FLAG_ASK_OKCANCEL | FLAG_AUTO |
                        FLAG_OVERWRITE | FLAG_TITLE_WINDOW)
        for stub in all_stubs():
            with self.subTest(os.path.basename(stub)):
                out = self.build(SAMPLE, *options, stub=stub)
                is_pe = pe_offset(out) is not None
                r = read_record(out)
                self.assertEqual(r["flags"], option_flags | (FLAG_CRC_AFTER_HEADERS if is_pe else 0))
                self.assertEqual(out[r["config"]:r["archive"]],
                                 b"C:\\Target\0\0Unzip now?\0Demo\0Built by the tests.\0")
                self.assertEqual(out[r["archive"]:r["archive"] + len(SAMPLE)], SAMPLE)
                self.assertEqual(r["eocd"], r["archive"] + len(SAMPLE) - 22)
                self.assertEqual(out[r["eocd"]:r["eocd"] + 4], b"PK\x05\x06")
                self.assertEqual(r["total"], SAMPLE_TOTAL)
                self.assertEqual(r["marker"], 0xFFFF)
                self.assertEqual(r["reserved"], bytes(10))
                self.assertEqual(r["check"], header_check(out))
                self.assertNotEqual(r["check"], 0)
                self.assertEqual(r["crc"], stub_crc(out, r["archive"], r["flags"]))
                if not is_pe:
                    self.assertEqual(r["config"], os.path.getsize(stub))
                    self.assertEqual(len(out), r["archive"] + len(SAMPLE))
                self.assertEqual(stat.S_IMODE(os.stat(self.path("out.exe")).st_mode), 0o755)
                self.assertIsNone(zipfile.ZipFile(io.BytesIO(out)).testzip())

    def test_encrypted_and_no_crc(self):
        encrypted = raw_zip([entry("plain"), entry("secret", flags=1)])
        r = read_record(self.build(encrypted, "--no-crc"))
        self.assertTrue(r["flags"] & FLAG_ENCRYPTED)
        self.assertEqual(r["crc"], 0)
        r = read_record(self.build(SAMPLE))
        self.assertFalse(r["flags"] & (FLAG_ENCRYPTED | FLAG_HAS_TITLE))
        self.assertNotEqual(r["crc"], 0)

    def test_refusal_keeps_existing_output(self):
        self.build(SAMPLE)
        before = read(self.path("out.exe"))
        run = subprocess.run([ARGS.mksfx, "--stub", ARGS.stubs[0], "-o", self.path("out.exe"),
                              self.write("bad.zip", b"no archive")], capture_output=True)
        self.assertNotEqual(run.returncode, 0)
        self.assertEqual(read(self.path("out.exe")), before)


class PeOutput(BuilderTest):
    """A PE stub's output stays a well-formed image with the payload section."""

    def test_payload_section(self):
        for stub in self.pe_stubs():
            with self.subTest(os.path.basename(stub)):
                original = read(stub)
                out = self.build(SAMPLE, "--message", "hello", stub=stub)
                pe = pe_offset(out)
                opt = pe + 24
                before, after = sections(original), sections(out)
                self.assertEqual(len(after), len(before) + 1)
                self.assertEqual(after[:-1], before)
                new = after[-1]
                file_align, section_align = u32(out, opt + 36), u32(out, opt + 32)
                r = read_record(out)
                self.assertEqual(new["name"], b"_arcova_")
                self.assertEqual(new["flags"], 0x40000040)
                self.assertEqual(new["raw"], r["config"])
                self.assertEqual(new["raw"] % file_align, 0)
                self.assertEqual(new["rsize"] % file_align, 0)
                self.assertEqual(new["raw"] + new["rsize"], len(out))
                self.assertGreaterEqual(new["rsize"], r["archive"] - r["config"] + len(SAMPLE))
                self.assertEqual(out[r["archive"] + len(SAMPLE):], bytes(len(out) - r["archive"] - len(SAMPLE)))
                self.assertEqual(new["vsize"], r["archive"] - r["config"])
                last_end = max(s["va"] + (s["vsize"] or s["rsize"]) for s in before)
                self.assertEqual(new["va"] % section_align, 0)
                self.assertGreaterEqual(new["va"], last_end)
                self.assertEqual(u32(out, opt + 56), new["va"] + -(-new["vsize"] // section_align) * section_align)
                self.assertEqual(u32(out, opt + 8), u32(original, opt + 8) + new["rsize"])
                self.assertEqual(u32(out, opt + 64), pe_checksum(out))
                self.assertEqual(out[:new["raw"]][len(original):], bytes(new["raw"] - len(original)))
                objdump = shutil.which("i686-w64-mingw32-objdump")
                if objdump:
                    listing = subprocess.run([objdump, "-h", self.path("out.exe")], capture_output=True,
                                             text=True, check=True).stdout
                    self.assertIn("_arcova_", listing)

    def test_stub_refusals(self):
        for stub in self.pe_stubs():
            with self.subTest(os.path.basename(stub)):
                original = read(stub)
                self.assertRefused(SAMPLE, "bytes behind its last section", stub=self.stub_copy(original + b"x" * 10))
                crowded = bytearray(original)
                free = sections(original)[-1]["header"] + 40
                crowded[free + 4] = 0xCC  # something lives behind the section table
                self.assertRefused(SAMPLE, "no room for another section header", stub=self.stub_copy(crowded))

    def test_runs_under_wine(self):
        # The loader must accept the added section; the stand-in stub prints
        # the archive offset it finds in its own record.
        wine = shutil.which("wine")
        stand_in = [s for s in self.pe_stubs() if "stand_in" in os.path.basename(s)]
        if not wine or not stand_in:
            self.skipTest("wine or the PE stand-in stub is missing")
        out = self.build(SAMPLE, stub=stand_in[0])
        run = subprocess.run([wine, self.path("out.exe")], capture_output=True, text=True, timeout=120,
                             env=dict(os.environ, WINEDEBUG="-all"))
        self.assertIn(f"archive offset {read_record(out)['archive']}", run.stdout)


class StubRecordSearch(BuilderTest):
    def test_magic_missing_or_twice(self):
        for stub in all_stubs():
            if pe_offset(read(stub)):
                continue
            with self.subTest(os.path.basename(stub)):
                data = read(stub)
                without = self.stub_copy(data.replace(MAGIC, b"QVL\x01sfx\x03"))
                twice = self.stub_copy(data + MAGIC + bytes(RECORD_SIZE - 8))
                self.assertRefused(SAMPLE, "no stub record", stub=without)
                self.assertRefused(SAMPLE, "magic twice", stub=twice)


class TamperDetection(BuilderTest):
    """Between them the header check and the stub CRC see every changed byte
    of a PE self-extractor, except the two fields that signing rewrites."""

    def test_flipped_bytes(self):
        for stub in self.pe_stubs():
            with self.subTest(os.path.basename(stub)):
                out = self.build(SAMPLE, "--message", "hi", stub=stub)
                r = read_record(out)
                pe = pe_offset(out)
                table = sections(out)[0]["header"]
                cases = [
                    # where, caught by header check, caught by stub CRC
                    ("DOS stub text", 0x50, True, False),
                    ("PE file header time stamp", pe + 8, True, False),
                    ("optional header SizeOfImage", pe + 24 + 56, True, False),
                    ("first section name", table + 1, True, True),
                    ("payload section header", sections(out)[-1]["header"] + 16, True, True),
                    ("configuration block", r["config"] + 1, False, True),
                    ("image checksum", pe + 88, False, False),
                    ("certificate table entry", pe + 152, False, False),
                ]
                for label, at, by_header, by_crc in cases:
                    bad = bytearray(out)
                    bad[at] ^= 0x20
                    self.assertEqual(header_check(bad) != r["check"], by_header, label)
                    self.assertEqual(stub_crc(bad, r["archive"], r["flags"]) != r["crc"], by_crc, label)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--mksfx", required=True)
    parser.add_argument("--stub", dest="stubs", action="append", required=True)
    parser.add_argument("--optional-stub", dest="optional_stubs", action="append", default=[])
    ARGS, rest = parser.parse_known_args()
    missing = [s for s in ARGS.optional_stubs if not os.path.exists(s)]
    for s in missing:
        print(f"optional stub not built yet, skipped: {s}")
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
