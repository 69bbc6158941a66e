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
from mksfx_testlib import ARGS, all_stubs, main, pe_offset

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

    def test_output_inside_a_packed_folder_stays_out(self):
        # The output written into a folder that goes in, and the output of
        # an earlier build met there, are left out, and a note says so; a
        # name the builder would refuse is no reason to refuse its own
        # output. Given as an input itself, the output is refused.
        note = "mksfx: note: %s: the output file lies in %s, which is packed; it is left out of the archive\n"
        first_builds = {}
        for name in ("setup.sfx", "con.sfx"):
            with self.subTest(name):
                src = self.path("src-" + name)
                os.mkdir(src)
                with open(os.path.join(src, "a.txt"), "wb") as f:
                    f.write(b"a")
                out = os.path.join(src, name)
                builds = []
                for _ in range(2):  # the first writes it, the second meets it
                    code, err = self.run_mksfx(src, out=out)
                    self.assertEqual((code, err), (0, note % (out, src)))
                    self.assertEqual([e.filename for e in packed_entries(out)], ["a.txt"])
                    builds.append(sfxtest.read(out))
                self.assertEqual(builds[0], builds[1])
                first_builds[name] = builds[0]
        # Built elsewhere, an earlier output is a file like any other, and
        # no note is given.
        self.assertEqual(self.run_mksfx(self.path("src-setup.sfx"), out=self.path("elsewhere.sfx")), (0, ""))
        self.assertEqual([e.filename for e in packed_entries(self.path("elsewhere.sfx"))], ["a.txt", "setup.sfx"])
        self.assertEqual(self.run_mksfx(src, out=self.path("elsewhere.sfx")),
                         (1, "mksfx: %s: the name is that of a Windows device\n" % out))

        # A folder that holds nothing else: nothing to put in.
        lone = self.path("lone")
        os.mkdir(lone)
        earlier = os.path.join(lone, "setup.sfx")
        shutil.copy(self.path("src-setup.sfx", "setup.sfx"), earlier)
        code, err = self.run_mksfx(lone, out=earlier)
        self.assertEqual((code, err), (1, "mksfx: %s: holds nothing but the output file, which is left out of the "
                                          "archive: nothing to put in\n" % lone))
        self.assertEqual(sfxtest.read(earlier), first_builds["setup.sfx"])
        # The output as an input of its own.
        code, err = self.run_mksfx(earlier, self.path("src-setup.sfx", "a.txt"), out=earlier)
        self.assertEqual((code, err), (1, "mksfx: %s: is the output file, which cannot go into itself\n" % earlier))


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

    def test_every_refusal_in_one_run(self):
        # One run names every path that cannot go in, in the order of the
        # walk (and each name given twice after it), not only the first.
        src, other = self.path("src"), self.path("other")
        for path, kind, *target in [
                ("src/a*.txt", "file"), ("src/ok.txt", "file"), ("src/bad|dir/x?.txt", "file"),
                ("src/link", "link", "ok.txt"), ("src/sub/con.txt", "file"), ("src/sub/COM¹.log", "file"),
                ("src/sub/fine.txt", "file"), ("other/ok.txt", "file"), ("other/COM⁴.txt", "file")]:
            full = self.path(path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            self.make(kind, full, *target)
        star, device = "which Windows does not allow in names", "the name is that of a Windows device"
        expected = [
            ("src/a*.txt", "the name holds '*', " + star),
            ("src/bad|dir", "the name holds '|', " + star),
            ("src/bad|dir/x?.txt", "the name holds '?', " + star),
            ("src/link", "is a symbolic link (--follow-links takes its target)"),
            ("src/sub/COM¹.log", device),
            ("src/sub/con.txt", device),
            ("other/ok.txt", "gives the name 'ok.txt', which %s gives too" % self.path("src/ok.txt")),
        ]
        code, err = self.run_mksfx(src, other)
        self.assertEqual(code, 1, err)
        self.assertEqual(err, "".join("mksfx: %s: %s\n" % (self.path(p), why) for p, why in expected))
        self.assertFalse(os.path.exists(self.path("out.sfx")))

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

class RunProgram(FolderTest):
    def test_program_is_a_file_unzipped(self):
        # --run names one of the files packed, or a file entry of the
        # archive given, as the self-extractor will find it: "/" or "\\"
        # between folders, names decoded, and the case of letters told
        # apart only by the native self-extractor.
        for name in ("bin/setup.exe", "readme.txt"):
            os.makedirs(os.path.dirname(self.path("tree", name)), exist_ok=True)
            with open(self.path("tree", name), "wb") as f:
                f.write(b"x")
        os.makedirs(self.path("tree", "empty"))
        archive = self.path("in.zip")
        with open(archive, "wb") as f:
            f.write(sfxtest.raw_zip([dict(name="Setup.exe", data=b"x"), dict(name="docs/"),
                                     dict(name="docs/a.txt", data=b"x"), dict(name=b"caf\xe9.exe", data=b"x"),
                                     dict(name="lib\\tool.exe", data=b"x")]))
        pe = [stub for stub in all_stubs() if pe_offset(sfxtest.read(stub))]
        native, tree = ARGS.native_stub, self.path("tree")
        packed, folder, unlike = "is not a file in the files packed", "is a folder in %s, not a file", \
            "(%s is, but the native self-extractor tells the case of letters apart)"
        cases = [  # input, stub, command, why it is refused (None: built)
            (tree, native, "bin/setup.exe", None),
            (tree, native, "bin\\setup.exe /S", None),
            (tree, native, '"bin/setup.exe" --quiet', None),
            (tree, native, "bin/setup", "the program bin/setup " + packed),
            (tree, native, "readme.txt/setup.exe", "the program readme.txt/setup.exe " + packed),
            (tree, native, "bin", "the program bin " + folder % "the files packed"),
            (tree, native, "empty", "the program empty " + folder % "the files packed"),
            (tree, native, "BIN/Setup.exe", "the program BIN/Setup.exe %s %s" % (packed, unlike % "bin/setup.exe")),
            (archive, native, "Setup.exe", None),
            (archive, native, "café.exe", None),       # a name of the code page
            (archive, native, "lib/tool.exe", None),   # stored with "\\"
            (archive, native, "docs", "the program docs " + folder % archive),
            (archive, native, "setup.exe", "the program setup.exe is not a file in %s %s" % (
                archive, unlike % "Setup.exe")),
        ] + [(path, stub, command, None) for stub in pe[:1]
             for path, command in ((tree, "BIN/Setup.exe"), (archive, "setup.exe"))]
        for path, stub, command, why in cases:
            with self.subTest(command=command, stub=os.path.basename(stub)):
                out = self.path("out.sfx")
                run = subprocess.run([ARGS.mksfx, "--stub", stub, "--run", command, "-o", out, path],
                                     capture_output=True, text=True, errors="replace", timeout=120)
                if why is None:
                    self.assertEqual((run.returncode, run.stderr), (0, ""))
                    os.remove(out)
                else:
                    self.assertEqual((run.returncode, run.stderr), (1, 'mksfx: --run "%s": %s\n' % (command, why)))
                    self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    main()
