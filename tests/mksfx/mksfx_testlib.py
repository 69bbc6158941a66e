"""Helpers shared by the builder's tests: ZIP makers, the stub's view of a
self-extractor (record, header check, stub CRC, PE sections) and a test case
that runs mksfx. Each test file calls main(), which fills ARGS from:

    --mksfx PATH --native-stub PATH --stub PATH [--stub PATH ...] [--optional-stub PATH ...]

Every stub given (PE or not) is built on; an optional stub that does not
exist yet is reported as skipped. The native stub (build/native/sfxstub) is
the one the tests run.
"""
import argparse
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

ARGS = argparse.Namespace()
MAGIC = b"QVL\x01sfx\x02"
RECORD_SIZE = 58

FLAG_OVERWRITE = 0x2
FLAG_HAS_TITLE = 0x10
FLAG_ENCRYPTED = 0x100
FLAG_AUTO = 0x200
FLAG_CRC_AFTER_HEADERS = 0x800
FLAG_SPANNED = 0x1000
FLAG_EXE_VOLUMES = 0x8000
FLAG_TITLE_WINDOW = 0x40000
FLAG_ASK_FIRST = 0x80000
FLAG_ASK_OKCANCEL = 0x100000
FLAG_NO_ARCHIVER_BUTTON = 0x1000000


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


def raw_zip(entries, reverse_central=False, gap=b"", disk=0, prefix=b"", offsets_count_prefix=True,
            duplicate_central=False):
    """An archive laid out by hand, each entry a dict made by entry().

    Entry keys: flags, method, size and crc (default: those of data),
    extra (the local extra field), local_sizes 'real' | 'zero' | 'wrong',
    descriptor None | 'sig' (16 bytes) | 'bare' (12, no signature) | 'wide'
    (24, 64-bit sizes) | 'wrong' (16, a wrong size), central_name (another
    name in the central directory), listed (False: no central header).
    `prefix` goes in front; its bytes count in the recorded offsets unless
    offsets_count_prefix is False (a plain concatenation)."""
    body, central = bytearray(prefix), []
    base = 0 if offsets_count_prefix else len(prefix)
    for i, e in enumerate(entries):
        name, data = e["name"], e["data"]
        flags, method = e.get("flags", 0), e.get("method", 0)
        packed = len(data)
        crc, size = e.get("crc", zlib.crc32(data)), e.get("size", packed)
        extra = e.get("extra", b"")
        lcrc, lpacked, lsize = {"real": (crc, packed, size), "zero": (0, 0, 0),
                                "wrong": (crc, packed + 1, size)}[e.get("local_sizes", "real")]
        if i > 0:
            body += gap
        offset = len(body) - base
        body += struct.pack("<4s5H3I2H", b"PK\x03\x04", 20, flags, method, 0, 0x21,
                            lcrc, lpacked, lsize, len(name), len(extra)) + name + extra + data
        body += {None: b"",
                 "sig": struct.pack("<4s3I", b"PK\x07\x08", crc, packed, size),
                 "bare": struct.pack("<3I", crc, packed, size),
                 "wide": struct.pack("<4sI2Q", b"PK\x07\x08", crc, packed, size),
                 "wrong": struct.pack("<4s3I", b"PK\x07\x08", crc, packed, size + 1)}[e.get("descriptor")]
        cname = e.get("central_name", name)
        header = struct.pack("<4s6H3I5H2I", b"PK\x01\x02", 20, 20, flags, method, 0, 0x21,
                             crc, packed, size, len(cname), 0, 0, 0, 0, 0, offset) + cname
        if e.get("listed", True):
            central.append(header)
    if duplicate_central:
        central.append(central[0])
    if reverse_central:
        central.reverse()
    cd = b"".join(central)
    end = struct.pack("<4s4H2IH", b"PK\x05\x06", disk, disk, len(central), len(central),
                      len(cd), len(body) - base, 0)
    return bytes(body) + cd + end


def entry(name, **kw):
    return dict(name=name.encode() if isinstance(name, str) else name, data=kw.pop("data", b"some data"), **kw)


# ----------------------------------------------- the stub's view of the file

LOCAL = struct.Struct("<4s5H3I2H")  # signature, version, flags, method, time, date,
                                    # CRC, packed, size, name length, extra length


def walk_single(archive):
    """The entries as the stub's walk over a single-file archive finds them:
    local headers in file order, trusting their sizes, exactly 16 bytes passed
    over behind the data when bit 3 is set; then central directory headers
    and the end record. Anything else fails, as it stops the stub. Returns
    (name, flags, method, time, date, crc, packed, size, data) per entry."""
    at, found = 0, []
    while True:
        sig = archive[at:at + 4]
        assert len(sig) == 4, f"the archive ends at {at}, before its end record"
        if sig == b"PK\x03\x04":
            _, _, flags, method, time, date, crc, packed, size, n, e = LOCAL.unpack_from(archive, at)
            name = archive[at + 30:at + 30 + n]
            data = archive[at + 30 + n + e:at + 30 + n + e + packed]
            assert len(data) == packed, f"{name}: data cut short"
            found.append((name, flags, method, time, date, crc, packed, size, data))
            at += 30 + n + e + packed
            if flags & 8:
                assert archive[at:at + 4] == b"PK\x07\x08", f"{name}: no descriptor signature"
                at += 16
        elif sig == b"PK\x01\x02":
            at += 46 + sum(struct.unpack_from("<3H", archive, at + 28))
        elif sig in (b"PK\x05\x06", b"PK\x05\x05"):
            return found
        else:
            raise AssertionError(f"no signature at {at}: {sig!r}")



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




def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mksfx", required=True)
    parser.add_argument("--native-stub", required=True)
    parser.add_argument("--stub", dest="stubs", action="append", required=True)
    parser.add_argument("--optional-stub", dest="optional_stubs", action="append", default=[])
    parsed, rest = parser.parse_known_args()
    vars(ARGS).update(vars(parsed))
    missing = [s for s in ARGS.optional_stubs if not os.path.exists(s)]
    for s in missing:
        print(f"optional stub not built yet, skipped: {s}")
    unittest.main(module="__main__", argv=[sys.argv[0], *rest], verbosity=2)
