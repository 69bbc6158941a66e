#!/usr/bin/env python3
"""Spanned sets written by mksfx --span: disk folders, volume labels, sizes,
the stub record, and above all that the stub can read the set.

The stub's reading is modelled by SpannedWalk: one volume open at a time,
exact reads for signatures and headers that, when short, are repeated from
the start of the next volume (so a header cut in two is lost), entry data
that goes on on the next volume, and plain seeks for extra fields, folder
data and data descriptors. Every entry must come out of the walk with the
original's header fields and bytes. Independently, the volumes joined (less
the stub) are a spanned ZIP archive whose central directory places every
local header, and whose records are never cut by a volume's end.
"""
import os
import random
import shutil
import struct
import subprocess
import zipfile
import io

from mksfx_testlib import (ARGS, FLAG_CRC_AFTER_HEADERS, FLAG_ENCRYPTED, FLAG_EXE_VOLUMES, FLAG_SPANNED, LOCAL,
                           BuilderTest, all_stubs, entry, header_check, main, pe_offset, raw_zip, read,
                           read_record, stub_crc)

SPANNING = b"PK\x07\x08"


# ------------------------------------------------------------ the test archive

def set_archive(entries=400, seed=7):
    """Many small entries, so that volume ends fall on every kind of record:
    stored data with and without data descriptors (whose local headers lack
    their sizes, so mksfx rewrites them), encrypted entries (the 12-byte
    encryption header, here random bytes), folders, a deflated empty folder
    (two data bytes passed over with a seek), empty files, a 200-byte name."""
    rng = random.Random(seed)
    made = [entry("docs/", data=b""), entry("empty/", data=b"\x03\x00", method=8, size=0, crc=0),
            entry("n" * 200, data=b"long name"), entry("empty.txt", data=b"", flags=8, descriptor="sig"),
            entry("one.txt", data=b"1", flags=8, local_sizes="zero", descriptor="sig"),
            entry("sealed-empty", data=rng.randbytes(12), flags=9, descriptor="sig")]
    for i in range(entries):
        name = "docs/%03d-%s.bin" % (i, "x" * rng.randrange(0, 40))
        data = rng.randbytes(rng.choice([0, 1, 2, 13, 17, 18, 100]) if i % 5 == 0 else rng.randrange(0, 900))
        kind = rng.randrange(4)
        if kind == 0:
            made.append(entry(name, data=data))
        elif kind == 1:
            made.append(entry(name, data=data, flags=8, local_sizes="zero", descriptor="sig"))
        elif kind == 2:
            made.append(entry(name, data=rng.randbytes(12) + data, flags=1))
        else:
            made.append(entry(name, data=rng.randbytes(12) + data, flags=9, descriptor="sig"))
    return raw_zip(made)


ARCHIVE = set_archive()


def central_entries(archive):
    """(name, flags, method, time, date, crc, packed, size, raw data) per
    entry of a single-file archive, in the order of their local headers."""
    found = []
    for info in sorted(zipfile.ZipFile(io.BytesIO(archive)).infolist(), key=lambda i: i.header_offset):
        at = info.header_offset
        n, e = struct.unpack_from("<2H", archive, at + 26)
        data = archive[at + 30 + n + e:at + 30 + n + e + info.compress_size]
        time, date = struct.unpack_from("<2H", archive, at + 10)
        found.append((info.orig_filename.encode("cp437"), info.flag_bits, info.compress_type, time, date,
                      info.CRC, info.compress_size, info.file_size, data))
    return found


# ----------------------------------------------------- the stub reading a set

class SpannedWalk:
    """The stub's walk over a spanned set, from `start` in volume 1."""

    def __init__(self, volumes, start):
        self.volumes, self.disk, self.pos = volumes, 0, start
        self.entries = []

    def read(self, n):
        got = self.volumes[self.disk][self.pos:self.pos + n] if self.pos < len(self.volumes[self.disk]) else b""
        self.pos += len(got)
        return got

    def seek(self, n):
        self.pos += n

    def next_disk(self):
        self.disk += 1
        assert self.disk < len(self.volumes), "the walk asks for a disk behind the last"
        self.pos = 0

    def read_again_on_next_disk(self, n, what):
        got = self.read(n)
        if len(got) < n:
            self.next_disk()
            got = self.read(n)
            assert len(got) == n, what + " cut short on the next disk too"
        return got

    def walk(self):
        while True:
            sig = self.read_again_on_next_disk(4, "a signature")
            if sig == b"PK\x03\x04":
                self.local_entry()
            elif sig in (b"PK\x01\x02", b"PK\x05\x06", b"PK\x05\x05"):
                return self.entries
            # Anything else (the spanning signature, zero padding) is passed over.

    def local_entry(self):
        header = self.read_again_on_next_disk(26, "a local header")
        _, flags, method, time, date, crc, packed, size, n, e = struct.unpack("<5H3I2H", header)
        name = self.read(n)
        assert len(name) == n, "a name cut short (read with no change of disk)"
        self.seek(e)
        data = b""
        if name.endswith((b"/", b"\\")):
            if size == 0 and packed:
                self.seek(packed)
                data = None
        else:
            left = packed
            if flags & 1:
                data = self.read(12)
                assert len(data) == 12, f"{name}: encryption header cut short (read with no change of disk)"
                left -= 12
            while left > 0:
                want = min(2048, left)
                got = self.read(want)
                if len(got) < want:
                    self.next_disk()
                    if not got:
                        got = self.read(want)
                assert got, f"{name}: data cut short"
                data += got
                left -= len(got)
        if flags & 8:
            self.seek(16)
        self.entries.append((name, flags, method, time, date, crc, packed, size, data))


# -------------------------------------------------- the set as a ZIP archive

def unspan(segments):
    """The segments joined into one single-disk archive: every disk number and
    per-disk offset of the central directory and end record made absolute.
    Returns (archive, [(local header offset, central header offset)])."""
    starts = [sum(len(s) for s in segments[:i]) for i in range(len(segments))]
    joined = bytearray(b"".join(segments))
    end = bytes(joined).rindex(b"PK\x05\x06")
    this_disk, cd_disk, here, total, cd_size, cd_offset = struct.unpack_from("<4H2I", joined, end + 4)
    assert this_disk == len(segments) - 1, "the end record is not on the last disk"
    assert end - starts[this_disk] + 22 + struct.unpack_from("<H", joined, end + 20)[0] == len(segments[-1])
    at = starts[cd_disk] + cd_offset
    struct.pack_into("<4H2I", joined, end + 4, 0, 0, total, total, cd_size, at)
    places, counted_here = [], 0
    for _ in range(total):
        assert joined[at:at + 4] == b"PK\x01\x02"
        disk, local = struct.unpack_from("<H", joined, at + 34)[0], struct.unpack_from("<I", joined, at + 42)[0]
        struct.pack_into("<H", joined, at + 34, 0)
        struct.pack_into("<I", joined, at + 42, starts[disk] + local)
        places.append((starts[disk] + local, at))
        counted_here += at >= starts[this_disk]
        at += 46 + sum(struct.unpack_from("<3H", joined, at + 28))
    assert at == end and counted_here == here
    return bytes(joined), places


def whole_records(archive, places):
    """(what, start, end) of every run that must stay on one disk."""
    runs = [("spanning signature", 0, 4)]
    for local, central in places:
        _, _, flags, _, _, _, _, packed, _, n, e = LOCAL.unpack_from(archive, local)
        name = archive[local + 30:local + 30 + n]
        head_end = local + 30 + n + e
        data_end = head_end + packed
        kept = packed if name.endswith(b"/") else 12 if flags & 1 else 0
        runs.append((name + b" local header", local, head_end + kept))
        if flags & 8:
            runs.append((name + b" descriptor", data_end - 1 if packed > kept else local,
                         data_end + 16))
        runs.append((name + b" central header", central,
                     central + 46 + sum(struct.unpack_from("<3H", archive, central + 28))))
    end = archive.rindex(b"PK\x05\x06")
    runs.append(("end record", end, len(archive)))
    return runs


def mask_places(archive, shift=0):
    """The archive with the central directory's and end record's disk numbers
    and offsets zeroed: what stays when the same entries lie elsewhere. Its
    offsets count `shift` bytes in front of it."""
    b = bytearray(archive)
    end = archive.rindex(b"PK\x05\x06")
    at = struct.unpack_from("<I", b, end + 16)[0] - shift
    for _ in range(struct.unpack_from("<H", b, end + 10)[0]):
        struct.pack_into("<H", b, at + 34, 0)
        struct.pack_into("<I", b, at + 42, 0)
        at += 46 + sum(struct.unpack_from("<3H", b, at + 28))
    struct.pack_into("<2H", b, end + 4, 0, 0)
    struct.pack_into("<I", b, end + 16, 0)
    return bytes(b)


def as_walked(entries):
    """What the walk sees of the entries: a folder's data is passed over."""
    return [e[:8] + (None if e[0].endswith(b"/") and e[7] == 0 and e[6] else e[8],) for e in entries]


def data_runs(archive, places):
    runs = []
    for local, _ in places:
        n, e = struct.unpack_from("<2H", archive, local + 26)
        packed = struct.unpack_from("<I", archive, local + 18)[0]
        runs.append(("data", local + 30 + n + e, local + 30 + n + e + packed))
    return runs


class SpannedSetTest(BuilderTest):
    def span(self, zip_bytes, *options, name="setup.exe", stub=None):
        """Runs mksfx --span into set/; returns (exit code, stdout + stderr)."""
        os.makedirs(self.path("set"), exist_ok=True)
        archive = self.write("in.zip", zip_bytes)
        run = subprocess.run([ARGS.mksfx, "--stub", stub or ARGS.stubs[0], *options, "-o",
                              os.path.join(self.path("set"), name), archive],
                             capture_output=True, text=True, errors="replace", timeout=60)
        return run.returncode, run.stdout + run.stderr

    def disks(self):
        """Folder name -> {file name: bytes}, for disk1, disk2, ..."""
        found, n = {}, 1
        while os.path.isdir(self.path(f"set/disk{n}")):
            folder = self.path(f"set/disk{n}")
            found[f"disk{n}"] = {f: read(os.path.join(folder, f)) for f in sorted(os.listdir(folder))}
            n += 1
        return found

    def walkable(self, original):
        """The archive as a single-file self-extractor carries it."""
        path = self.write("single.zip", original)
        subprocess.run([ARGS.mksfx, "--stub", ARGS.stubs[0], "-o", self.path("single.exe"), path],
                       check=True, capture_output=True)
        out = read(self.path("single.exe"))
        return out[read_record(out)["archive"]:]

    def segments(self, exe_volumes):
        """(volumes as the stub opens them, where the walk starts, the
        volumes' archive bytes, the self-extractor)."""
        disks = self.disks()
        sfx = disks["disk1"]["setup.EXE"]
        count = len(disks)
        if exe_volumes:
            volumes = [sfx] + [disks[f"disk{n}"]["setup.EXE"] for n in range(2, count + 1)]
            start = read_record(sfx)["archive"]
            return volumes, start, [sfx[start:]] + volumes[1:], sfx
        volumes = [disks[f"disk{n}"]["setup.ZIP"] for n in range(1, count + 1)]
        return volumes, 0, volumes, sfx

    def check_set(self, original, stub, disk_bytes, exe_volumes, message="", encrypted=True):
        """Builds a set and checks everything about it; returns the number
        of disks."""
        options = ["--span", str(disk_bytes)] + (["--exe-volumes"] if exe_volumes else [])
        code, out = self.span(original, *options, "--message", message, stub=stub)
        self.assertEqual(code, 0, out)
        disks = self.disks()
        ext = ".EXE" if exe_volumes else ".ZIP"
        for n, (folder, files) in enumerate(disks.items(), 1):
            expected = {".windows-label", "setup" + ext} | ({"setup.EXE"} if n == 1 else set())
            self.assertEqual(set(files), expected, folder)
            self.assertEqual(files[".windows-label"], b"PKBACK# %03d" % n)
            used = sum(len(data) for f, data in files.items() if f != ".windows-label")
            self.assertLessEqual(used, disk_bytes, folder)
        self.assertFalse(os.path.exists(self.path("set/setup.exe")), "the set goes into disk folders only")

        volumes, start, segments, sfx = self.segments(exe_volumes)
        r = read_record(sfx)
        is_pe = pe_offset(sfx) is not None
        self.assertEqual(r["flags"], FLAG_SPANNED | (FLAG_ENCRYPTED if encrypted else 0) | (FLAG_EXE_VOLUMES if exe_volumes else 0) |
                         (FLAG_CRC_AFTER_HEADERS if is_pe else 0))
        self.assertEqual(r["eocd"], 0)
        self.assertEqual(r["total"], sum(e[7] for e in central_entries(original)))
        self.assertEqual(r["crc"], stub_crc(sfx, r["archive"], r["flags"]))
        self.assertEqual(r["check"], header_check(sfx))
        self.assertEqual(sfx[r["config"]:r["archive"]], b"\0\0" + message.encode() + b"\0\0\0")
        if not exe_volumes and not is_pe:
            self.assertEqual(len(sfx), r["archive"], "no archive behind the configuration block")
        self.assertEqual(segments[0][:4], SPANNING)

        # The stub reads every entry as it lies in the original.
        self.assertEqual(SpannedWalk(volumes, start).walk(), as_walked(central_entries(original)))

        # The joined segments are a spanned ZIP archive of the same entries,
        # with no signature or header cut by a disk's end.
        single, places = unspan(segments)
        ends = [sum(len(s) for s in segments[:i + 1]) for i in range(len(segments) - 1)]
        records = whole_records(single, places)
        for what, begin, finish in records:
            self.assertFalse(any(begin < end < finish for end in ends), f"{what} is cut by a disk's end")

        # Only a PE section's alignment adds bytes: zeros behind disk 1's
        # last record. Without them, the joined set is the spanning signature
        # and the archive as a single-file self-extractor carries it.
        first = len(segments[0])
        padding = first - max(min(finish, first) for _, begin, finish in records + data_runs(single, places)
                               if begin < first)
        if padding:
            self.assertTrue(is_pe and exe_volumes, "bytes behind disk 1's records")
            self.assertEqual(segments[0][first - padding:], bytes(padding))
        joined, _ = unspan([segments[0][:first - padding]] + segments[1:])
        self.assertEqual(joined[:4], SPANNING)
        self.assertEqual(mask_places(joined[4:], shift=4), mask_places(self.walkable(original)))
        self.assertEqual(central_entries(joined), central_entries(original))
        return len(disks)


class SpannedSets(SpannedSetTest):
    def test_every_stub_and_volume_kind(self):
        for stub in all_stubs():
            for exe_volumes in (False, True):
                counts = set()
                for k in range(3):
                    disk = len(read(stub)) + 20000 + k * 4099
                    with self.subTest(stub=os.path.basename(stub), exe_volumes=exe_volumes, disk=disk):
                        counts.add(self.check_set(ARCHIVE, stub, disk, exe_volumes))
                # A stub built with the sanitizers is so big that its disks
                # hold the whole archive; the small stubs cover several disks.
                if len(read(stub)) < 256 * 1024:
                    self.assertGreater(max(counts), 2, "too few disks to test anything")

    def test_first_volume_end_moves_byte_by_byte(self):
        # A longer start-up message moves where disk 1's share of the archive
        # ends, and with it every later disk's end, across other records.
        for stub in all_stubs():
            disk = len(read(stub)) + 30000
            for exe_volumes in (False, True):
                for length in range(1, 25, 3):
                    with self.subTest(stub=os.path.basename(stub), exe_volumes=exe_volumes, message=length):
                        self.check_set(ARCHIVE, stub, disk, exe_volumes, message="m" * length)

    def test_pe_first_volume_ends_behind_a_record(self):
        # Disk 1 of a PE self-extractor with .EXE volumes is padded with zeros
        # to the section alignment. Here the second entry's data would end 8
        # bytes before the aligned end, leaving no room for its descriptor:
        # disk 1 must then end behind the first entry, not inside the
        # second's data, where the stub would read the zeros as data.
        for stub in self.pe_stubs():
            with self.subTest(os.path.basename(stub)):
                image = read(stub)
                code, out = self.span(raw_zip([entry("x")]), "--span", "1M", "--exe-volumes", stub=stub)
                self.assertEqual(code, 0, out)
                config = read_record(read(self.path("set/disk1/setup.EXE")))["config"]
                align = struct.unpack_from("<I", image, pe_offset(image) + 24 + 36)[0]
                disk = config + 4 * align + 100
                room = (disk - config) // align * align - 5
                first = entry("first.txt", data=b"first entry")
                first_end = 4 + 30 + 9 + 11
                name = b"second.bin"
                length = room - 8 - first_end - 30 - len(name)
                second = entry(name, data=bytes(range(256)) * (length // 256) + bytes(length % 256),
                               flags=8, descriptor="sig")
                original = raw_zip([first, second, entry("third", data=b"3" * 5000)])
                shutil.rmtree(self.path("set"))
                self.check_set(original, stub, disk, True, encrypted=False)
                segment = read(self.path("set/disk1/setup.EXE"))[config + 5:]
                self.assertEqual(segment[first_end:], bytes(len(segment) - first_end))
                self.assertEqual(read(self.path("set/disk2/setup.EXE"))[:4], b"PK\x03\x04")

    def test_names_follow_the_output(self):
        small = raw_zip([entry("a", data=b"alpha" * 10)])
        for output, exe, volume in [("setup.exe", "setup.EXE", "setup.ZIP"),
                                    ("my.setup.exe", "my.setup.EXE", "my.setup.ZIP"),
                                    ("setup", "setup.EXE", "setup.ZIP")]:
            with self.subTest(output):
                shutil.rmtree(self.path("set"), ignore_errors=True)
                code, out = self.span(small, "--span", "1M", name=output)
                self.assertEqual(code, 0, out)
                self.assertEqual(sorted(os.listdir(self.path("set"))), ["disk1"])
                self.assertEqual(sorted(os.listdir(self.path("set/disk1"))), sorted([".windows-label", exe, volume]))

    def test_stale_volumes_are_removed(self):
        stub = ARGS.stubs[0]
        small = len(read(stub)) + 20000
        before = self.check_set(ARCHIVE, stub, small, False)
        with open(self.path(f"set/disk{before}/keep.txt"), "w") as f:
            f.write("not ours")
        after = self.check_set(ARCHIVE, stub, small * 3, False)
        self.assertLess(after, before - 1)
        folders = sorted(f for f in os.listdir(self.path("set")))
        self.assertEqual(folders, sorted([f"disk{n}" for n in range(1, after + 1)] + [f"disk{before}"]))
        self.assertEqual(os.listdir(self.path(f"set/disk{before}")), ["keep.txt"])
        self.check_set(ARCHIVE, stub, small * 3, True)  # no setup.ZIP left beside the .EXE volumes

    def test_refusals(self):
        stub = ARGS.stubs[0]
        disk = len(read(stub)) + 30000
        least = len(read(stub)) + 200
        wide_header = raw_zip([entry("wide", extra=b"\xfe\xca\x00\x00" + bytes(disk))])
        cases = [
            ("disk smaller than the self-extractor", ARCHIVE, ["--span", "1000"],
             1, "disk 1 has no room for the archive behind the self-extractor"),
            ("header larger than a disk", wide_header, ["--span", str(disk)],
             1, "the local header of 'wide' takes"),
            ("more than 999 disks", raw_zip([entry("zeros", data=bytes(1000 * least))]), ["--span", str(least)],
             1, "at most 999 are supported"),
            ("--exe-volumes alone", ARCHIVE, ["--exe-volumes"], 2, "--exe-volumes needs --span"),
            ("no byte count", ARCHIVE, ["--span", "12X"], 2, "--span wants a number of bytes"),
        ]
        for label, data, options, exit_code, reason in cases:
            with self.subTest(label):
                code, out = self.span(data, *options)
                self.assertEqual(code, exit_code, out)
                self.assertIn(reason, out)
                self.assertEqual(os.listdir(self.path("set")), [], "a refused set left files behind")
        code, out = self.span(ARCHIVE, "--span", "1M", name="")
        self.assertIn("names no file", out)

    def test_zip_reads_the_joined_set(self):
        # Info-ZIP's zip reads split archives named .z01, .z02, ..., .zip and
        # joins them: an outside check of disk numbers and per-disk offsets.
        if not shutil.which("zip"):
            self.skipTest("zip is not installed")
        for stub in all_stubs():
            for exe_volumes in (False, True):
                with self.subTest(stub=os.path.basename(stub), exe_volumes=exe_volumes):
                    shutil.rmtree(self.path("set"), ignore_errors=True)
                    options = ["--span", str(len(read(stub)) + 25000)] + (["--exe-volumes"] if exe_volumes else [])
                    code, out = self.span(ARCHIVE, *options, stub=stub)
                    self.assertEqual(code, 0, out)
                    _, _, segments, _ = self.segments(exe_volumes)
                    joined = self.path("joined")
                    shutil.rmtree(joined, ignore_errors=True)
                    os.makedirs(joined)
                    for n, segment in enumerate(segments, 1):
                        name = "split.zip" if n == len(segments) else "split.z%02d" % n
                        with open(os.path.join(joined, name), "wb") as f:
                            f.write(segment)
                    run = subprocess.run(["zip", "-s", "0", "split.zip", "--out", "single.zip"], cwd=joined,
                                         capture_output=True, text=True)
                    self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                    # zip clears bit 3 in what it copies: it knows the sizes.
                    without_flags = lambda entries: [e[:1] + e[2:] for e in entries]  # noqa: E731
                    self.assertEqual(without_flags(central_entries(read(os.path.join(joined, "single.zip")))),
                                     without_flags(central_entries(ARCHIVE)))


if __name__ == "__main__":
    main()
