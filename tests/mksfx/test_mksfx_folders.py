#!/usr/bin/env python3
"""Self-extractors built straight from files and folders: what the packed
archive holds, a round trip through the native self-extractor, the same
bytes from the same files, and the inputs that are refused."""
import os
import random
import shutil
import subprocess
import tempfile
import time
import unittest
import zipfile

import sfxtest
from mksfx_testlib import ARGS, main

# The sample tree's entries in the order they must come: sorted by the bytes
# of their names, each folder right before its contents.
SAMPLE_ORDER = [
    "Résumé/", "Résumé/naïve café.txt", "empty/", "empty/folder/", "exact-2048.bin", "noise.bin",
    "text/", "text/lines.txt", "zero.bin", "日本語/", "日本語/テスト.txt",
]
UTF8 = 0x800
DOS_DIRECTORY = 0x10
UNIX = 3


def packed_entries(sfx):
    """The archive inside a self-extractor, as zipfile reads it."""
    with zipfile.ZipFile(sfx) as z:
        return z.infolist()


def dos_time(seconds, utc=True):
    t = time.gmtime(seconds) if utc else time.localtime(seconds)
    return (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec - t.tm_sec % 2)


def files_and_times(root):
    """{relative path: (bytes, modification time)} of the files under root,
    and the set of its folders."""
    files, folders = {}, set()
    for folder, dirs, names in os.walk(root):
        folders.update(os.path.relpath(os.path.join(folder, d), root) for d in dirs)
        for name in names:
            path = os.path.join(folder, name)
            files[os.path.relpath(path, root)] = (sfxtest.read(path), int(os.stat(path).st_mtime))
    return files, folders


class FolderTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mksfx-folders-")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def run_mksfx(self, *arguments, out=None, env=None):
        """Runs mksfx on the native stub; returns (exit status, stderr)."""
        run = subprocess.run([ARGS.mksfx, "--stub", ARGS.native_stub, "-o", out or self.path("out.sfx"),
                              *arguments], capture_output=True, text=True, errors="replace",
                             env=dict(os.environ, **(env or {})), timeout=120)
        return run.returncode, run.stderr

    def pack(self, *arguments, out=None, env=None):
        out = out or self.path("out.sfx")
        code, err = self.run_mksfx(*arguments, out=out, env=env)
        self.assertEqual(code, 0, err)
        return out


class PackedArchive(FolderTest):
    def test_entries(self):
        src = self.path("src")
        sfxtest.sample_tree(src)
        # Whatever else the files' modes hold, only an execute bit shows.
        modes = {"exact-2048.bin": 0o4711, "noise.bin": 0o600, "zero.bin": 0o100, "text": 0o700}
        for name, mode in modes.items():
            os.chmod(os.path.join(src, name), mode)
        entries = packed_entries(self.pack(src))
        self.assertEqual([e.filename for e in entries], SAMPLE_ORDER)
        executable = {"exact-2048.bin", "zero.bin"}
        for e in entries:
            with self.subTest(e.filename):
                folder = e.filename.endswith("/")
                self.assertEqual(bool(e.flag_bits & UTF8), not e.filename.isascii())
                self.assertEqual((e.create_system, e.create_version), (UNIX, 20))
                mode = 0o40755 if folder else 0o100755 if e.filename in executable else 0o100644
                self.assertEqual(e.external_attr, mode << 16 | (DOS_DIRECTORY if folder else 0))
                self.assertEqual(e.extra, b"")
        methods = {e.filename: e.compress_type for e in entries}
        cases = [  # entry, method: deflated only where that makes it smaller
            ("zero.bin", zipfile.ZIP_STORED),
            ("exact-2048.bin", zipfile.ZIP_STORED),
            ("noise.bin", zipfile.ZIP_STORED),
            ("text/lines.txt", zipfile.ZIP_DEFLATED),
            ("Résumé/naïve café.txt", zipfile.ZIP_DEFLATED),
        ]
        for name, method in cases:
            self.assertEqual(methods[name], method, name)

    def test_files_and_folders_together(self):
        # A folder gives its contents, a file its own name.
        os.makedirs(self.path("tree", "inner"))
        for name in ("tree/inner/a.txt", "single.txt"):
            with open(self.path(name), "wb") as f:
                f.write(name.encode())
        sfx = self.pack(self.path("tree"), self.path("single.txt"))
        self.assertEqual([e.filename for e in packed_entries(sfx)], ["inner/", "inner/a.txt", "single.txt"])

    def test_earlier_output_inside_the_folder_stays_out(self):
        src = self.path("src")
        os.mkdir(src)
        with open(os.path.join(src, "a.txt"), "wb") as f:
            f.write(b"a")
        out = os.path.join(src, "setup.sfx")
        first = sfxtest.read(self.pack(src, out=out))
        self.assertEqual(sfxtest.read(self.pack(src, out=out)), first)


class RoundTrip(FolderTest):
    def test_native_self_extractor(self):
        src = self.path("src")
        files = sfxtest.sample_tree(src)
        for options in ([], ["--fast"]):
            with self.subTest(options=options):
                sfx = self.pack(*options, src)
                out = self.path("out")
                shutil.rmtree(out, ignore_errors=True)
                code, err = sfxtest.run_sfx(sfx, "/auto", out, cwd=self.dir)
                self.assertEqual(code, 0, err)
                got, folders = files_and_times(out)
                self.assertEqual({name: data for name, (data, _) in got.items()}, files)
                want, _ = files_and_times(src)
                for name, (_, when) in got.items():
                    self.assertLessEqual(abs(when - want[name][1]), 2, name)
                self.assertIn(os.path.join("empty", "folder"), folders)


class Best(FolderTest):
    def test_zopfli_only_ever_shrinks(self):
        # --best keeps, per file, the smaller of libdeflate's and Zopfli's
        # streams: no entry grows, text shrinks, and everything unzips.
        src = self.path("src")
        os.makedirs(os.path.join(src, "docs"))
        words = [b"alpha", b"beta", b"gamma", b"delta", b"epsilon", b"zeta", b"eta", b"theta"]
        noise = random.Random(7)
        files = {"docs/words.txt": b" ".join(noise.choice(words) for _ in range(20000)),
                 "noise.bin": noise.randbytes(3000), "tiny.txt": b"hi\n"}
        for name, data in files.items():
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        default = {i.filename: i for i in packed_entries(self.pack(src, out=self.path("default.sfx")))}
        best_sfx = self.pack("--best", src, out=self.path("best.sfx"))
        best = {i.filename: i for i in packed_entries(best_sfx)}
        self.assertEqual(best.keys(), default.keys())
        for name in files:
            self.assertLessEqual(best[name].compress_size, default[name].compress_size, name)
        self.assertLess(best["docs/words.txt"].compress_size, default["docs/words.txt"].compress_size)
        code, err = sfxtest.run_sfx(best_sfx, "/auto", "out", cwd=self.dir)
        self.assertEqual(code, 0, err)
        got, _ = files_and_times(self.path("out"))
        self.assertEqual({name: data for name, (data, _) in got.items()}, files)


class Reproducible(FolderTest):
    FILES = {"b/2.txt": b"two\n" * 50, "a.txt": b"one\n", "b/1.txt": b"x" * 3000, "c/d/e.bin": bytes(range(256))}
    WHEN = sfxtest.SOURCE_TIME

    def tree(self, name, order, umask, when=WHEN):
        """The files of FILES created in `order` under `umask`, each file and
        folder then dated `when`."""
        root = self.path(name)
        saved = os.umask(umask)
        try:
            os.mkdir(root)
            for rel in order:
                os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                with open(os.path.join(root, rel), "wb") as f:
                    f.write(self.FILES[rel])
        finally:
            os.umask(saved)
        for folder, dirs, names in os.walk(root):
            for name in dirs + names:
                os.utime(os.path.join(folder, name), (when, when))
        return root

    def test_order_and_umask_do_not_show(self):
        first = self.tree("first", sorted(self.FILES), 0o022)
        second = self.tree("second", sorted(self.FILES, reverse=True), 0o077)
        a = self.pack(first, out=self.path("first.sfx"))
        b = self.pack(second, out=self.path("second.sfx"))
        self.assertEqual(sfxtest.read(a), sfxtest.read(b))

    def test_time_zones(self):
        src = self.tree("src", sorted(self.FILES), 0o022)
        epoch = {"SOURCE_DATE_EPOCH": str(self.WHEN + 86400)}
        cases = [  # what, environment of each build, same bytes
            ("SOURCE_DATE_EPOCH: UTC", [dict(epoch, TZ="UTC0"), dict(epoch, TZ="JST-9")], True),
            ("local time", [dict(TZ="UTC0"), dict(TZ="JST-9")], False),
        ]
        for what, envs, same in cases:
            with self.subTest(what):
                a, b = (sfxtest.read(self.pack(src, out=self.path("tz%d.sfx" % n), env=env))
                        for n, env in enumerate(envs))
                self.assertEqual(a == b, same)

    def test_times_later_than_the_epoch(self):
        src = self.path("src")
        epoch = self.WHEN + 3600 * 24 * 365
        cases = [  # file, its time, the time packed
            ("old.txt", self.WHEN, dos_time(self.WHEN)),
            ("new.txt", epoch + 86400 * 30, dos_time(epoch)),
            ("odd.txt", self.WHEN + 1, dos_time(self.WHEN)),
            ("1970.txt", 0, (1980, 1, 1, 0, 0, 0)),
        ]
        os.mkdir(src)
        for name, when, _ in cases:
            with open(os.path.join(src, name), "wb") as f:
                f.write(name.encode())
            os.utime(os.path.join(src, name), (when, when))
        sfx = self.pack(src, env={"SOURCE_DATE_EPOCH": str(epoch), "TZ": "JST-9"})
        packed = {e.filename: e.date_time for e in packed_entries(sfx)}
        for name, _, want in cases:
            self.assertEqual(packed[name], want, name)

    def test_bad_epoch(self):
        src = self.tree("src", sorted(self.FILES), 0o022)
        code, err = self.run_mksfx(src, env={"SOURCE_DATE_EPOCH": "yesterday"})
        self.assertEqual((code, err), (1, "mksfx: SOURCE_DATE_EPOCH: 'yesterday' is not a decimal count of seconds\n"))


class Refusals(FolderTest):
    def make(self, kind, path, target=None):
        if kind == "file":
            with open(path, "wb") as f:
                f.write(b"data")
        elif kind == "folder":
            os.makedirs(path)
        elif kind == "link":
            os.symlink(target, path)
        elif kind == "fifo":
            os.mkfifo(path)
        elif kind == "unreadable":
            self.make("file", path)
            os.chmod(path, 0)
        elif kind == "sparse":
            with open(path, "wb") as f:
                f.truncate(target)

    def test_refused(self):
        # Each case: what the input folder holds (path, kind, link target or
        # size), the path the message names, its reason; extra options.
        cases = [
            ("symbolic link", [("a.txt", "file"), ("link", "link", "a.txt")], "link",
             "is a symbolic link (--follow-links takes its target)", []),
            ("FIFO", [("pipe", "fifo")], "pipe", "is a FIFO (named pipe); only files and folders can go in", []),
            ("unreadable file", [("secret", "unreadable")], "secret", "cannot open: Permission denied", []),
            ("wildcard", [("sub", "folder"), ("sub/a*.txt", "file")], "sub/a*.txt",
             "the name holds '*', which Windows does not allow in names", []),
            ("colon", [("c:d", "file")], "c:d", "the name holds ':', which Windows does not allow in names", []),
            ("control character", [("tab\tx", "file")], "tab\\x09x",
             "the name holds a control character, which Windows does not allow in names", []),
            ("backslash", [("a\\b", "file")], "a\\b",
             "the name holds '\\', which the self-extractor takes for a folder separator", []),
            ("not UTF-8", [(b"caf\xe9", "file")], "caf\\xe9", "the name is not valid UTF-8", []),
            ("device name", [("con.txt", "file")], "con.txt", "the name is that of a Windows device", []),
            ("dots only", [("...", "file")], "...",
             "the name is only dots and blanks, which Windows shortens to another name", []),
            ("dangling link followed", [("gone", "link", "nowhere")], "gone", "No such file or directory",
             ["--follow-links"]),
            ("link loop followed", [("sub", "folder"), ("sub/up", "link", "..")], "sub/up",
             "a link leads back to a folder that holds it", ["--follow-links"]),
            # Sparse files: refused before a byte of them is read.
            ("4 GiB file", [("big", "sparse", 1 << 32)], "big",
             "larger than 4 GiB, which needs ZIP64 (the self-extractor reads no ZIP64)", []),
            ("files over 4 GiB", [("big1", "sparse", 3 << 30), ("big2", "sparse", 3 << 30)], "big2",
             "the files add up to more than 4 GiB, which the self-extractor's progress count cannot hold", []),
        ]
        for n, (what, tree, named, reason, options) in enumerate(cases):
            with self.subTest(what):
                if what == "unreadable file" and os.geteuid() == 0:
                    continue  # root reads every file whatever its permissions
                src = self.path("src%d" % n)
                os.mkdir(src)
                for path, kind, *target in tree:
                    full = os.path.join(os.fsencode(src), os.fsencode(path))
                    self.make(kind, full, *target)
                self.assertRefused([*options, src], os.path.join(src, named), reason)

    def test_inputs_refused(self):
        os.makedirs(self.path("one", "same"))
        os.makedirs(self.path("two", "same"))
        os.makedirs(self.path("three"))
        os.makedirs(self.path("empty"))
        for name in ("one/same/x", "two/same/x", "three/same", "a*b"):
            self.make("file", self.path(name))
        cases = [  # inputs, the path the message names, its reason
            ([self.path("one"), self.path("two")], self.path("two", "same", "x"),
             "gives the name 'same/x', which %s gives too" % self.path("one", "same", "x")),
            ([self.path("one", "same", "x"), self.path("two", "same")], self.path("two", "same", "x"),
             "gives the name 'x', which %s gives too" % self.path("one", "same", "x")),
            ([self.path("one"), self.path("three", "same")], self.path("three", "same"),
             "gives the name 'same', which the folder %s gives too" % self.path("one", "same")),
            ([self.path("empty")], self.path("empty"), "an empty folder: nothing to put in"),
            ([self.path("missing")], self.path("missing"), "No such file or directory"),
            ([self.path("a*b")], self.path("a*b"), "the name holds '*', which Windows does not allow in names"),
        ]
        for inputs, named, reason in cases:
            with self.subTest(inputs=inputs):
                self.assertRefused(inputs, named, reason)

    def assertRefused(self, arguments, named, reason):
        before = set(os.listdir(self.dir))
        code, err = self.run_mksfx(*arguments)
        self.assertEqual(code, 1, err)
        self.assertEqual(err, "mksfx: %s: %s\n" % (named, reason))
        self.assertEqual(set(os.listdir(self.dir)), before, "a refused build left files behind")

    def test_follow_links_takes_the_target(self):
        os.makedirs(self.path("src"))
        os.makedirs(self.path("elsewhere", "inner"))
        self.make("file", self.path("elsewhere", "inner", "deep.txt"))
        with open(self.path("target.txt"), "wb") as f:
            f.write(b"the target's bytes")
        os.symlink(self.path("target.txt"), self.path("src", "link.txt"))
        os.symlink(self.path("elsewhere"), self.path("src", "linked"))
        with zipfile.ZipFile(self.pack("--follow-links", self.path("src"))) as z:
            self.assertEqual(z.namelist(), ["link.txt", "linked/", "linked/inner/", "linked/inner/deep.txt"])
            self.assertEqual(z.read("link.txt"), b"the target's bytes")

    def test_entry_limit(self):
        # The end record counts entries in 16 bits, and 0xFFFF stands for
        # "see the ZIP64 record": 65534 entries fit, 65535 do not.
        src = self.path("many")
        os.mkdir(src)
        for n in range(65535):
            open(os.path.join(src, "%05d" % n), "wb").close()
        self.assertRefused([src], os.path.join(src, "65534"),
                           "more than 65534 entries; 65535 and more need ZIP64, which the self-extractor does not read")
        os.remove(os.path.join(src, "65534"))
        with zipfile.ZipFile(self.pack(src)) as z:
            self.assertEqual(len(z.infolist()), 65534)

if __name__ == "__main__":
    main()
