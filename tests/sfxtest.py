"""Helpers for the end-to-end tests: making archives and self-extractors,
damaging them on purpose, and reading their headers."""

import argparse
import hashlib
import hmac
import io
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

CAPTION = "Arcova Self-Extractor"
HEADER_CORRUPT = ("Arcova Self-Extractor header corrupt.  Possible cause:  "
                  "bad disk or file transfer error")
ARCHIVE_DAMAGED = ("Zip file is damaged, truncated, or has been changed since it was "
                   "created.   If you downloaded this file, try downloading again.")
INCOMPLETE = "This is an incomplete self-extractor;\nplease re-create the file and try again."
RECORD_MAGIC = b"QVL\x01sfx\x02"


SOURCE_TIME = 1589544000  # 2020-05-15, an even second: DOS times keep no odd ones


def write_tree(root, files, when=SOURCE_TIME):
    """Writes {relative path: bytes} under root in the dict's order, the
    n-th file dated `when` + 2n (even seconds: DOS times keep no odd ones)."""
    for n, (name, data) in enumerate(files.items()):
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (when + 2 * n, when + 2 * n))
    return root


def run_tests():
    """The main of a test file of the native tools: takes --mksfx and
    --stub into ARGS of the calling module, the rest goes to unittest."""
    import __main__
    parser = argparse.ArgumentParser()
    parser.add_argument("--mksfx", required=True)
    parser.add_argument("--stub", required=True)
    __main__.ARGS, rest = parser.parse_known_args()
    unittest.main(module=__main__, argv=[sys.argv[0], *rest])


def archives_of_other_tools(folder, files):
    """Python's zipfile and 7-Zip each zip the same tree of {name: bytes},
    written under folder/src, the n-th file dated SOURCE_TIME + 2n; returns
    the paths of their two archives (both mark non-ASCII names as UTF-8)."""
    src = write_tree(os.path.join(folder, "src"), files)
    python = os.path.join(folder, "python.zip")
    with zipfile.ZipFile(python, "w", zipfile.ZIP_DEFLATED) as z:
        for name in files:
            z.write(os.path.join(src, name), name)
    sevenzip = os.path.join(folder, "7z.zip")
    subprocess.run(["7z", "a", "-tzip", "-bd", "-bso0", sevenzip, "."], cwd=src, check=True)
    return python, sevenzip


def sample_tree(root):
    """A folder of what packing a tree meets: names in other scripts, an
    empty folder, an empty file, a file of exactly 2048 bytes, 1 MiB that
    does not compress and 1 MiB that does, the n-th file dated
    SOURCE_TIME + 2n. Returns {relative path: bytes} of its files; the empty
    folder is empty/folder."""
    noise = random.Random(2048)
    files = {
        "Résumé/naïve café.txt": "Zusammenfassung für alle\n".encode() * 3,
        "日本語/テスト.txt": "テストの内容\n".encode(),
        "zero.bin": b"",
        "exact-2048.bin": noise.randbytes(2048),
        "noise.bin": noise.randbytes(1 << 20),
        "text/lines.txt": b"".join(b"line %7d of a file that compresses well\n" % n
                                   for n in range(30000))[:1 << 20],
    }
    os.makedirs(os.path.join(root, "empty", "folder"))
    write_tree(root, files)
    return files


def make_zip(files, method=zipfile.ZIP_DEFLATED):
    """A ZIP archive in memory from {name: bytes}."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        for name, data in files.items():
            z.writestr(name, data)
    return out.getvalue()


class Workspace:
    """A scratch folder with the tools of one build."""

    def __init__(self, mksfx, stub):
        self.mksfx = mksfx
        self.stub = stub
        self.tmp = tempfile.TemporaryDirectory(prefix="sfxtest-")
        self.dir = self.tmp.name

    def close(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def build(self, name, archive, *options):
        """Runs mksfx; returns the path of the self-extractor."""
        zip_path = self.write(name + ".zip", archive)
        out = self.path(name)
        subprocess.run([self.mksfx, "--stub", self.stub, *options, "-o", out, zip_path],
                       check=True, capture_output=True)
        return out


def read(path):
    with open(path, "rb") as f:
        return f.read()


def record_offset(image):
    at = image.find(RECORD_MAGIC)
    assert at >= 0, "no stub record"
    return at


def record_fields(image):
    """The stub record's fields as a dict."""
    at = record_offset(image)
    crc, archive, config, eocd, total, flags = struct.unpack_from("<6I", image, at + 8)
    marker, = struct.unpack_from("<H", image, at + 42)
    check, = struct.unpack_from("<I", image, at + 54)
    return dict(at=at, crc=crc, archive=archive, config=config, eocd=eocd, total=total,
                flags=flags, marker=marker, check=check)


def flip(image, offset):
    data = bytearray(image)
    data[offset] ^= 0x20
    return bytes(data)


def pe_offsets(image):
    """Offsets in a PE image: the PE header, the section table, and the first
    byte of padding behind the contents of the first section that has some
    (never loaded as code or data, so a test may damage it safely)."""
    pe, = struct.unpack_from("<I", image, 60)
    sections, = struct.unpack_from("<H", image, pe + 6)
    optional_size, = struct.unpack_from("<H", image, pe + 20)
    table = pe + 24 + optional_size
    for k in range(sections):
        virtual_size, _, raw_size, raw = struct.unpack_from("<4I", image, table + 40 * k + 8)
        if raw and virtual_size < raw_size:
            return dict(pe=pe, table=table, table_end=table + 40 * sections, padding=raw + virtual_size)
    raise AssertionError("no section has padding")


# ---------------------------------------------------------------------------
# Archives written byte by byte, for cases that no archiver makes

LOCAL_SIGNATURE = b"PK\x03\x04"
CENTRAL_SIGNATURE = b"PK\x01\x02"
END_SIGNATURE = b"PK\x05\x06"
DEFAULT_TIME, DEFAULT_DATE = 0x6000, 0x50CF  # 12:00:00, 15 June 2020


def dos_words(year, month, day, hour=0, minute=0, second=0):
    """The DOS (time, date) words of a local date and time."""
    return (hour << 11 | minute << 5 | second // 2,
            (year - 1980) << 9 | month << 5 | day)


class ZipCrypto:
    """Traditional PKWARE encryption, to make encrypted entries."""

    def __init__(self, password):
        self.keys = [0x12345678, 0x23456789, 0x34567890]
        for b in password:
            self.update(b)

    @staticmethod
    def _crc_step(register, b):
        return zlib.crc32(bytes([b]), register ^ 0xFFFFFFFF) ^ 0xFFFFFFFF

    def update(self, plain):
        k0, k1, k2 = self.keys
        k0 = self._crc_step(k0, plain)
        k1 = ((k1 + (k0 & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k2 = self._crc_step(k2, k1 >> 24)
        self.keys = [k0, k1, k2]

    def stream_byte(self):
        t = (self.keys[2] & 0xFFFF) | 2
        return ((t * (t ^ 1)) >> 8) & 0xFF

    def encrypt(self, data):
        out = bytearray()
        for b in data:
            out.append(b ^ self.stream_byte())
            self.update(b)
        return bytes(out)


def aes_encrypt(password, data, strength=3, salt=None):
    """An AES entry's data (AE-1 and AE-2 alike): salt, password verifier,
    the data in counter mode (little-endian counter from 1) and the first 10
    bytes of the HMAC-SHA1 of the encrypted data. AES itself comes from the
    openssl program, one ECB pass over the counter blocks."""
    key_size = 8 + 8 * strength
    salt = salt if salt is not None else os.urandom(4 + 4 * strength)
    derived = hashlib.pbkdf2_hmac("sha1", password, salt, 1000, 2 * key_size + 2)
    aes_key, mac_key, verifier = derived[:key_size], derived[key_size:2 * key_size], derived[2 * key_size:]
    blocks = (len(data) + 15) // 16
    counters = b"".join(n.to_bytes(16, "little") for n in range(1, blocks + 1))
    stream = b""
    if counters:
        stream = subprocess.run(["openssl", "enc", "-aes-%d-ecb" % (8 * key_size), "-nopad", "-K",
                                 aes_key.hex()], input=counters, check=True, capture_output=True).stdout
    stream = stream[:len(data)]
    encrypted = (int.from_bytes(data, "little") ^ int.from_bytes(stream, "little")).to_bytes(len(data), "little")
    code = hmac.new(mac_key, encrypted, hashlib.sha1).digest()[:10]
    return salt + verifier + encrypted + code


def aes_field(strength, version, method):
    """The AES extra field (0x9901) of an entry whose real method is `method`."""
    return struct.pack("<HHHHBH", 0x9901, 7, version, 0x4541, strength, method)


def raw_zip(entries):
    """A ZIP archive from a list of dicts: name (str or bytes), data, and
    optionally method (0 stored, 8 deflated: the default for data, 14 LZMA), password
    (traditional encryption), aes and aes_password (AES encryption, see
    below), time and date (DOS words), flags (more bits of
    the general-purpose flags, such as 0x800 for UTF-8 names) and extra (the
    local header's extra field)."""
    body, central = bytearray(), bytearray()
    for e in entries:
        name = e["name"].encode() if isinstance(e["name"], str) else e["name"]
        data = e.get("data", b"")
        method = e.get("method", 8 if data else 0)
        packed = data
        if method == 8:
            squeeze = zlib.compressobj(9, zlib.DEFLATED, -15)
            packed = squeeze.compress(data) + squeeze.flush()
        if method == 14:  # LZMA as zipfile writes it: header, properties, stream with its end marker
            squeeze = zipfile.LZMACompressor()
            packed = squeeze.compress(data) + squeeze.flush()
        crc = zlib.crc32(data)
        mtime, mdate = e.get("time", DEFAULT_TIME), e.get("date", DEFAULT_DATE)
        flags = e.get("flags", 0) | (2 if method == 14 else 0)
        extra = e.get("extra", b"")
        if e.get("aes") is not None:
            # aes: the key strength (1 to 3); aes_version 1 (AE-1, with the
            # CRC) or 2 (AE-2, the default: CRC 0).
            strength, version = e["aes"], e.get("aes_version", 2)
            flags |= 1
            extra = aes_field(strength, version, method) + extra
            packed = aes_encrypt(e["aes_password"].encode(), packed, strength)
            method = 99
            if version == 2:
                crc = 0
        elif e.get("password") is not None:
            flags |= 1
            cipher = ZipCrypto(e["password"].encode())
            packed = cipher.encrypt(bytes(range(11)) + bytes([crc >> 24]) + packed)
        fields = struct.pack("<HHHHHIIIH", 20, flags, method, mtime, mdate, crc, len(packed),
                             len(data), len(name))
        central_extra = aes_field(e["aes"], e.get("aes_version", 2), e.get("method", 8 if data else 0)) \
            if e.get("aes") is not None else b""
        central += (CENTRAL_SIGNATURE + struct.pack("<H", 20) + fields + struct.pack("<H", len(central_extra)) +
                    struct.pack("<HHHII", 0, 0, 0, 0, len(body)) + name + central_extra)
        body += LOCAL_SIGNATURE + fields + struct.pack("<H", len(extra)) + name + extra + packed
    end = END_SIGNATURE + struct.pack("<HHHHIIH", 0, 0, len(entries), len(entries),
                                      len(central), len(body), 0)
    return bytes(body + central + end)


def unicode_path_field(raw_name, utf8_name):
    """A Unicode Path extra field (0x7075, version 1) for the stored name."""
    data = struct.pack("<BI", 1, zlib.crc32(raw_name)) + utf8_name.encode()
    return struct.pack("<HH", 0x7075, len(data)) + data


def zip_layout(archive):
    """Where the records of an archive lie: a list of local entries (dicts
    with at, name, name_at, data_at, data_end and the header fields), the
    central headers' offsets, and the end record's offset. Offsets count
    from the archive's first byte."""
    entries, at = [], 0
    while archive[at:at + 4] == LOCAL_SIGNATURE:
        (flags, method, mtime, mdate, crc, packed, size, name_length,
         extra_length) = struct.unpack_from("<HHHHIIIHH", archive, at + 6)
        name_at = at + 30
        data_at = name_at + name_length + extra_length
        entries.append(dict(at=at, flags=flags, method=method, time=mtime, date=mdate, crc=crc,
                            packed=packed, size=size, name_at=name_at, data_at=data_at,
                            data_end=data_at + packed,
                            name=archive[name_at:name_at + name_length].decode("latin-1")))
        at = data_at + packed + (16 if flags & 8 else 0)
    central = []
    while archive[at:at + 4] == CENTRAL_SIGNATURE:
        central.append(at)
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", archive, at + 28)
        at += 46 + name_length + extra_length + comment_length
    assert archive[at:at + 4] == END_SIGNATURE, "no end record behind the central directory"
    return dict(entries=entries, central=central, end=at)


def sfx_layout(image):
    """zip_layout of a self-extractor's archive, with offsets counted from
    the start of the self-extractor."""
    base = record_fields(image)["archive"]
    layout = zip_layout(image[base:])
    for e in layout["entries"]:
        for key in ("at", "name_at", "data_at", "data_end"):
            e[key] += base
    layout["central"] = [at + base for at in layout["central"]]
    layout["end"] += base
    return layout


def rename_entry(image, old, new):
    """A self-extractor whose entry `old` (bytes) is named `new`, of the
    same length, in its local and central headers: the stub CRC covers
    neither, so it still starts, and mksfx, which would refuse to build it
    (a --run program it does not hold), is not asked."""
    assert len(old) == len(new)
    layout = sfx_layout(image)
    data = bytearray(image)
    at = [e["name_at"] for e in layout["entries"] if e["name"].encode("latin-1") == old]
    at += [c + 46 for c in layout["central"] if image[c + 46:c + 46 + len(old)] == old and
           struct.unpack_from("<H", image, c + 28)[0] == len(old)]
    assert len(at) == 2, "entry %r not found once" % old
    for offset in at:
        data[offset:offset + len(old)] = new
    return bytes(data)


def patch(image, offset, fmt, *values):
    """The image with struct fields `fmt` at `offset` replaced."""
    data = bytearray(image)
    struct.pack_into(fmt, data, offset, *values)
    return bytes(data)


def without_end_check(image):
    """An image whose stub no longer checks the end record at start-up (its
    recorded offset set to 0), so that an archive cut short reaches the
    walk. Needs a self-extractor built with --no-crc."""
    return patch(image, record_offset(image) + 20, "<I", 0)


# ---------------------------------------------------------------------------
# Running self-extractors and looking at what they left


def run_sfx(path, *arguments, answers="", cwd=None, env=None, preexec_fn=None, timeout=30):
    """Runs a self-extractor; returns its exit status and standard error."""
    result = subprocess.run([path, *arguments], input=answers, capture_output=True, text=True,
                            timeout=timeout, cwd=cwd, env=env, preexec_fn=preexec_fn)
    return result.returncode, result.stderr


def write_executable(path, image):
    with open(path, "wb") as f:
        f.write(image)
    os.chmod(path, 0o755)
    return path


def snapshot(root):
    """Every file and folder under root: relative path -> bytes, or None for
    a folder."""
    tree = {}
    for folder, dirs, files in os.walk(root):
        for d in dirs:
            tree[os.path.relpath(os.path.join(folder, d), root)] = None
        for f in files:
            tree[os.path.relpath(os.path.join(folder, f), root)] = read(os.path.join(folder, f))
    return tree


MESSAGE_LIMIT = 1024  # the most a message holds (wsprintfA's limit)


def last_box(err):
    """The text of the last message box a native run printed, without the
    "Unzip Aborted" that may follow it."""
    text = err.rsplit(CAPTION + ": ", 1)[-1]
    if text.endswith("\nUnzip Aborted\n"):
        text = text[:-len("\nUnzip Aborted\n")]
    return text[:-1] if text.endswith("\n") else text


def assert_names_path(test, message, before, path, after):
    """`message` is `before`, the path, and `after`: the whole path when it
    fits, else its beginning cut at a character and "...", the message then
    no longer than a message holds."""
    test.assertTrue(message.startswith(before) and message.endswith(after), message[:300])
    shown = message[len(before):len(message) - len(after)]
    if shown != path:
        test.assertTrue(shown.endswith("..."), shown[-50:])
        test.assertTrue(path.startswith(shown[:-3]), shown[:100])
        test.assertGreater(len(shown), 200)
    test.assertLessEqual(len(message.encode()), MESSAGE_LIMIT)


def windows_path(posix_path):
    """How the self-extractor names a POSIX path in its messages."""
    return "Z:" + posix_path.replace("/", "\\")


# ---------------------------------------------------------------------------
# Icons for --icon


def icon_image(side, rgb):
    """One .ico image: a 32-bit bitmap of `side` pixels in the colour rgb
    (0xRRGGBB), opaque, with its (empty) mask."""
    header = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = struct.pack("<I", 0xFF000000 | rgb) * (side * side)
    mask = bytes((side + 31) // 32 * 4 * side)
    return header + pixels + mask


def make_ico(images):
    """An .ico file of [(side, rgb)], each a 32-bit image (icon_image)."""
    data = [icon_image(side, rgb) for side, rgb in images]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (side, _), image in zip(images, data):
        out += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(data)
