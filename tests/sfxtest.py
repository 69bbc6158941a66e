"""Helpers for the end-to-end tests: making archives and self-extractors,
damaging them on purpose, and reading their headers."""

import io
import os
import struct
import subprocess
import tempfile
import zipfile

CAPTION = "Arcova Self-Extractor"
HEADER_CORRUPT = ("Arcova Self-Extractor header corrupt.  Possible cause:  "
                  "bad disk or file transfer error")
ARCHIVE_DAMAGED = ("Zip file is damaged, truncated, or has been changed since it was "
                   "created.   If you downloaded this file, try downloading again.")
INCOMPLETE = "This is an incomplete self-extractor;\nplease re-create the file and try again."
RECORD_MAGIC = b"QVL\x01sfx\x02"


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
    byte of padding behind the first section's contents (never loaded as
    code or data, so a test may damage it safely)."""
    pe, = struct.unpack_from("<I", image, 60)
    sections, = struct.unpack_from("<H", image, pe + 6)
    optional_size, = struct.unpack_from("<H", image, pe + 20)
    table = pe + 24 + optional_size
    virtual_size, _, raw_size, raw = struct.unpack_from("<4I", image, table + 8)
    assert virtual_size < raw_size, "the first section has no padding"
    return dict(pe=pe, table=table, table_end=table + 40 * sections,
                padding=raw + virtual_size)
