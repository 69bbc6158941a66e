"""Archives made by other archivers, turned into self-extractors and run
unattended, give exactly what unzip gives for the same archive: the same
files and folders, the same bytes, and the same modification times to the
two seconds that DOS times resolve. DOS times are local times, so every
archive is made and unpacked in two time zones."""

import calendar
import os
import subprocess
import tempfile
import time
import unittest
import zipfile

import sfxtest

ARGS = None
PASSWORD = "Secret-42"
ZONES = ["UTC", "America/New_York"]


# Relative path -> (contents, modification time in UTC seconds); None as
# contents makes an empty folder. The times avoid daylight-saving changes,
# where a local time can be missing or doubled; odd seconds test rounding.
SOURCE_TREE = {
    "text.txt": (b"".join(b"line %d of the text\n" % i for i in range(300)),
                 (2022, 7, 4, 12, 0, 1)),
    "binary.bin": (bytes(range(256)) * 8, (2021, 1, 15, 10, 20, 31)),
    "random.bin": (os.urandom(100_000), (2019, 11, 30, 23, 59, 58)),
    "empty.txt": (b"", (2003, 5, 6, 7, 8, 10)),
    "name with space.txt": (b"blanks\n", (2010, 8, 1, 4, 5, 6)),
    "nested/a/b/deep.txt": (b"deep\n", (1999, 12, 31, 23, 59, 59)),
    "nested/a/side.bin": (b"\0\1\2" * 1000, (2024, 2, 29, 0, 0, 0)),
    "empty_dir": (None, None),
}


def make_source(root):
    for name, (data, stamp) in SOURCE_TREE.items():
        path = os.path.join(root, name)
        if data is None:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        seconds = calendar.timegm(stamp + (0, 0, 0))
        os.utime(path, (seconds, seconds))


def run_tool(command, **options):
    """Runs another archiver; one that is not installed fails the test
    (scripts/lib/deps.sh installs them all)."""
    try:
        return subprocess.run(command, check=True, capture_output=True, **options)
    except FileNotFoundError:
        raise AssertionError(f"{command[0]} is not installed") from None


def tool(*command):
    """An archiver run in the source folder, writing the archive OUT."""
    def make(source, out):
        run_tool([part.replace("OUT", out) for part in command], cwd=source)
    return make


def python_zip(method, unseekable=False):
    """Python's zipfile over the source tree, folders included; written to a
    stream that cannot seek, it puts sizes and CRC in data descriptors."""
    class Unseekable:
        def __init__(self, f):
            self.f = f

        def write(self, data):
            return self.f.write(data)

        def flush(self):
            self.f.flush()

    def make(source, out):
        with open(out, "wb") as f:
            with zipfile.ZipFile(Unseekable(f) if unseekable else f, "w", method) as z:
                for folder, dirs, files in sorted(os.walk(source)):
                    for name in sorted(dirs) + sorted(files):
                        path = os.path.join(folder, name)
                        z.write(path, os.path.relpath(path, source))
    return make


# name, archiver, whether the archive is encrypted
ARCHIVERS = [
    ("zip stored", tool("zip", "-qr", "-0", "OUT", "."), False),
    ("zip deflate -1", tool("zip", "-qr", "-1", "OUT", "."), False),
    ("zip deflate -9", tool("zip", "-qr", "-9", "OUT", "."), False),
    ("zip no folder entries", tool("zip", "-qr", "-D", "OUT", "."), False),
    ("zip encrypted", tool("zip", "-qr", "-e", "-P", PASSWORD, "OUT", "."), True),
    ("zip data descriptors", tool("zip", "-qr", "-fd", "OUT", "."), False),
    ("python deflated", python_zip(zipfile.ZIP_DEFLATED), False),
    ("python stored", python_zip(zipfile.ZIP_STORED), False),
    ("python unseekable", python_zip(zipfile.ZIP_DEFLATED, unseekable=True), False),
    ("7z", tool("7z", "a", "-tzip", "OUT", "."), False),
    ("7z ZipCrypto", tool("7z", "a", "-tzip", "-mem=ZipCrypto", "-p" + PASSWORD, "OUT", "."), True),
    ("bsdtar", tool("bsdtar", "--format", "zip", "-cf", "OUT", "."), False),
]


def tree_with_times(root):
    """Relative path -> None for a folder, (bytes, mtime) for a file."""
    tree = {}
    for name, data in sfxtest.snapshot(root).items():
        tree[name] = None if data is None else (data, os.stat(os.path.join(root, name)).st_mtime)
    return tree


class InteropTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="sfxinterop-")
        self.source = os.path.join(self.tmp.name, "source")
        make_source(self.source)
        self.saved_zone = os.environ.get("TZ")

    def tearDown(self):
        if self.saved_zone is None:
            os.environ.pop("TZ", None)
        else:
            os.environ["TZ"] = self.saved_zone
        time.tzset()
        self.tmp.cleanup()

    def test_same_result_as_unzip(self):
        for zone in ZONES:
            os.environ["TZ"] = zone
            time.tzset()
            for name, make, encrypted in ARCHIVERS:
                with self.subTest(zone=zone, archiver=name):
                    self.check_archiver(zone, name.replace(" ", "_"), make, encrypted)

    def check_archiver(self, zone, name, make, encrypted):
        work = os.path.join(self.tmp.name, zone.replace("/", "_"), name)
        os.makedirs(work)
        archive, sfx = os.path.join(work, "a.zip"), os.path.join(work, "a.sfx")
        make(self.source, archive)

        built = subprocess.run([ARGS.mksfx, "--stub", ARGS.stub, "-o", sfx, archive],
                               capture_output=True, text=True)
        self.assertEqual(built.returncode, 0, built.stderr)

        expected_dir = os.path.join(work, "unzip")
        unzip = ["unzip", "-q", "-o"] + (["-P", PASSWORD] if encrypted else [])
        run_tool(unzip + [archive, "-d", expected_dir])
        expected = tree_with_times(expected_dir)

        out = os.path.join(work, "sfx")
        code, err = sfxtest.run_sfx(sfx, "/auto", out, answers=PASSWORD + "\n" if encrypted else "")
        files = sum(1 for entry in expected.values() if entry is not None)
        self.assertEqual(code, 0, err)
        self.assertEqual(err.count("Password: "), 1 if encrypted else 0, err)
        self.assertTrue(err.endswith(f"{files} file(s) unzipped successfully\n"), err)

        got = tree_with_times(out)
        self.assertEqual(sorted(got), sorted(expected))
        for path, entry in expected.items():
            if entry is None:
                self.assertIsNone(got[path], path)
                continue
            self.assertEqual(got[path][0], entry[0], path)
            self.assertLess(abs(got[path][1] - entry[1]), 2,
                            f"{path}: {time.ctime(got[path][1])} against {time.ctime(entry[1])}")


if __name__ == "__main__":
    sfxtest.run_tests()
