"""Entry names in every language with the native self-extractor: UTF-8
names (flag bit 11, as Python's zipfile and 7-Zip write them), the Unicode
Path extra field, names of the ANSI code page from old archives, UTF-8 that
is not, and characters that only look like separators or dots. Names land
on disk in UTF-8, byte for byte."""

import os
import shutil
import subprocess
import unittest

import sfxtest
from sfxtest import CAPTION, raw_zip, unicode_path_field

ARGS = None
UNSAFE = ("Unsafe file name in Zip file: %s\n"
          "Files are only unzipped inside the chosen folder, and never to a device.")
CANT_CREATE_FILE = ("Can't create output file: ", "")
CANT_CREATE_FOLDER = ('Could not create "', '" - unzip operation cancelled.')
# Five folders and a file name, 379 characters in all.
LONG_PATH = "/".join("Répertoire-%d-" % n + "x" * 40 for n in range(5)) + "/ファイル-" + "y" * 100 + ".txt"
NAMES = ["Résumé/naïve café.txt", "日本語/テスト.txt", "Ελληνικά.txt", "Привет мир.txt",
         "emoji-😀-🚀.txt", "Cafe\u0301-nfd.txt", "plain.txt"]
UTF8 = 0x800


def files_under(root):
    """{relative path as bytes: contents} of the files under root."""
    found = {}
    for folder, _, names in os.walk(os.fsencode(root)):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, os.fsencode(root))] = f.read()
    return found


class NamesTest(unittest.TestCase):
    def setUp(self):
        self.ws = sfxtest.Workspace(ARGS.mksfx, ARGS.stub)
        self.addCleanup(self.ws.close)

    def extract(self, archive):
        """Builds a self-extractor of `archive` and runs it into a fresh
        folder; returns (exit status, console output, files)."""
        out = self.ws.path("out")
        shutil.rmtree(out, ignore_errors=True)
        path = self.ws.build("names", archive)
        before = set(os.listdir(self.ws.dir))
        code, err = sfxtest.run_sfx(path, "/auto", out, cwd=self.ws.dir)
        self.assertEqual(set(os.listdir(self.ws.dir)) - before, {"out"} if os.path.exists(out) else set())
        return code, err, files_under(out) if os.path.exists(out) else {}

    def expected(self, names):
        return {n.encode(): ("contents of %s\n" % n).encode() for n in names}

    def test_archives_of_other_tools(self):
        files = {name: ("contents of %s\n" % name).encode() for name in NAMES}
        for archive in sfxtest.archives_of_other_tools(self.ws.dir, files):
            with self.subTest(os.path.basename(archive)):
                code, err, files = self.extract(sfxtest.read(archive))
                self.assertEqual(code, 0, err)
                for n, name in enumerate(NAMES):  # each file keeps its time
                    self.assertEqual(os.stat(os.path.join(self.ws.path("out"), name)).st_mtime,
                                     sfxtest.SOURCE_TIME + 2 * n, name)
                self.assertEqual(files, self.expected(NAMES))
                self.assertIn("7 file(s) unzipped successfully", err)

    def test_how_a_name_is_read(self):
        cjk = "日本語.txt"
        cases = [  # what, name as stored, flags, extra field, name on disk
            ("UTF-8 flag", "Ελληνικά.txt".encode(), UTF8, b"", "Ελληνικά.txt"),
            ("ANSI name of an old archive", b"caf\xe9 \x80.txt", 0, b"", "café €.txt"),
            ("Unicode Path field", b"x_.txt", 0, unicode_path_field(b"x_.txt", cjk), cjk),
            ("field of another name", b"x_.txt", 0, unicode_path_field(b"other", cjk), "x_.txt"),
            ("the flag before the field", "é.txt".encode(), UTF8,
             unicode_path_field("é.txt".encode(), cjk), "é.txt"),
            # Characters that look like a separator or a dot stay what they are.
            ("fullwidth solidus", "a\uff0fb.txt".encode(), UTF8, b"", "a\uff0fb.txt"),
            ("fullwidth reverse solidus", "a\uff3cb.txt".encode(), UTF8, b"", "a\uff3cb.txt"),
            ("division slash", "a\u2215b.txt".encode(), UTF8, b"", "a\u2215b.txt"),
            ("small reverse solidus", "a\ufe68b.txt".encode(), UTF8, b"", "a\ufe68b.txt"),
            ("fullwidth dots", "\uff0e\uff0e\uff0fup.txt".encode(), UTF8, b"", "\uff0e\uff0e\uff0fup.txt"),
        ]
        for what, stored, flags, extra, lands in cases:
            with self.subTest(what):
                code, err, files = self.extract(raw_zip([dict(name=stored, data=b"payload", flags=flags,
                                                              extra=extra)]))
                self.assertEqual(code, 0, err)
                self.assertEqual(files, {lands.encode(): b"payload"})

    def test_utf8_that_is_not(self):
        cases = [  # name as stored, as the message shows it
            (b"over\xc0\xaflong.txt", "over\\xc0\\xaflong.txt"),
            (b"surrogate\xed\xa0\x80.txt", "surrogate\\xed\\xa0\\x80.txt"),
            (b"cut\xe6\x97", "cut\\xe6\\x97"),
            (b"beyond\xf4\x90\x80\x80.txt", "beyond\\xf4\\x90\\x80\\x80.txt"),
            (b"latin1 caf\xe9.txt", "latin1 caf\\xe9.txt"),
        ]
        for stored, shown in cases:
            with self.subTest(shown):
                entries = [dict(name="first.txt", data=b"one"),
                           dict(name=stored, data=b"payload", flags=UTF8),
                           dict(name="after.txt", data=b"never")]
                code, err, files = self.extract(raw_zip(entries))
                self.assertEqual(code, 1, err)
                self.assertTrue(err.endswith("%s: %s\nUnzip Aborted\n" % (CAPTION, UNSAFE % shown)), err)
                self.assertEqual(files, {b"first.txt": b"one"})


    def test_names_that_could_disguise_themselves_are_spelled_out(self):
        # Shown in the overwrite question, /list, the log and the unsafe-name
        # message with their hidden characters spelled out; unzipped as they are.
        cases = [  # name, as shown
            ("gpj\u202e.exe", "gpj\\u202e.exe"),
            ("\u2066x\u2069 \u200f.txt", "\\u2066x\\u2069 \\u200f.txt"),
            ("c1\u0085\u009b.txt", "c1\\u0085\\u009b.txt"),
            ("tag\U000e0041.txt", "tag\\U000e0041.txt"),
        ]
        for name, shown in cases:
            with self.subTest(shown):
                out = self.ws.path("out")
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                with open(os.path.join(out, name), "wb") as f:
                    f.write(b"old")
                log = self.ws.path("run.log")
                path = self.ws.build("names", raw_zip([dict(name=name, data=b"new", flags=UTF8)]))
                code, err = sfxtest.run_sfx(path, "/auto", out, "/log", log, answers="y\n", cwd=self.ws.dir)
                self.assertEqual(code, 0, err)
                self.assertIn("File %s/%s already exists." % (out, shown), err)
                self.assertNotIn(name, err)
                self.assertEqual(files_under(out), {name.encode(): b"new"})
                with open(log, encoding="utf-8") as f:
                    logged = f.read()
                os.remove(log)
                self.assertIn("%s/%s" % (out, shown), logged)
                self.assertNotIn(name, logged)

                listing = subprocess.run([path, "/list"], capture_output=True, text=True, timeout=30)
                self.assertEqual(listing.returncode, 0, listing.stderr)
                self.assertTrue(listing.stdout.endswith("  " + shown + "\n"), listing.stdout)

                unsafe = raw_zip([dict(name="../" + name, data=b"x", flags=UTF8)])
                code, err, _ = self.extract(unsafe)
                self.assertEqual(code, 1, err)
                self.assertIn(UNSAFE % ("../" + shown), err)

    def test_device_names(self):
        # Windows takes these for devices in every folder, whatever the
        # extension: nothing of that name is created, however the archive
        # spells it. The name reaches the rule decoded, so superscript one,
        # two and three count in UTF-8, in the code page and in a Unicode
        # Path field alike.
        cases = [  # what, name as stored, flags, extra field, name shown (None: an ordinary name)
            ("UTF-8 superscript one", "COM¹.txt".encode(), UTF8, b"", "COM¹.txt"),
            ("UTF-8 superscript three", "LPT³.log".encode(), UTF8, b"", "LPT³.log"),
            ("in a folder", "sub/com².txt".encode(), UTF8, b"", "sub/com².txt"),
            ("code page superscript one", b"COM\xb9.txt", 0, b"", "COM¹.txt"),
            ("code page superscript two", b"lpt\xb2", 0, b"", "lpt²"),
            ("Unicode Path field", b"x_.txt", 0, unicode_path_field(b"x_.txt", "Com³.txt"), "Com³.txt"),
            ("trailing dot", b"CON.", 0, b"", "CON."),
            ("trailing blanks", b"prn  ", 0, b"", "prn  "),
            ("two extensions", b"Nul.tar.gz", 0, b"", "Nul.tar.gz"),
            ("blank before the extension", b"aux .txt", 0, b"", "aux .txt"),
            ("console input", b"conin$.txt", 0, b"", "conin$.txt"),
            ("port zero", b"lpt0.log", 0, b"", "lpt0.log"),
            ("two superscripts", "COM¹¹.txt".encode(), UTF8, b"", None),
            ("superscript four", "COM⁴.txt".encode(), UTF8, b"", None),
            ("code page acute accent", b"COM\xb4.txt", 0, b"", None),
            ("port ten", b"com10.txt", 0, b"", None),
            ("longer word", b"console.txt", 0, b"", None),
        ]
        for what, stored, flags, extra, shown in cases:
            with self.subTest(what):
                entries = [dict(name="first.txt", data=b"one"),
                           dict(name=stored, data=b"payload", flags=flags, extra=extra),
                           dict(name="after.txt", data=b"two")]
                code, err, files = self.extract(raw_zip(entries))
                if shown is None:
                    self.assertEqual(code, 0, err)
                    self.assertEqual(len(files), 3, files)
                    continue
                self.assertEqual(code, 1, err)
                self.assertTrue(err.endswith("%s: %s\nUnzip Aborted\n" % (CAPTION, UNSAFE % shown)), err)
                self.assertEqual(files, {b"first.txt": b"one"})

    def test_long_names(self):
        most = ("d" * 254 + "/") * 256 + "n" * 255  # 65,535 bytes, no component over 255
        beyond_call = ("e" * 99 + "/") * 50 + "f.txt"  # 5,005 bytes: more than one system call takes
        cases = [  # what, name, (message before and after the path), path named (None: unzipped)
            ("path of 379 characters", LONG_PATH, None, None),
            # A path beyond 32,767 UTF-16 units is refused before anything
            # is created; the message names the entry, cut to fit.
            ("name of 65,535 bytes", most, CANT_CREATE_FILE, most),
            # Folders are made as far as the system takes the path.
            ("path of 5,005 bytes", beyond_call, CANT_CREATE_FOLDER, "OUT/" + beyond_call),
            # Components over 255 bytes: the file system's own limit.
            ("file name of 256 bytes", "dir/" + "c" * 252 + ".txt", CANT_CREATE_FILE, "OUT/dir/" + "c" * 252 + ".txt"),
            ("folder name of 256 bytes", "é" * 128 + "/f.txt", CANT_CREATE_FOLDER, "OUT/" + "é" * 128),
        ]
        for what, name, message, named in cases:
            with self.subTest(what):
                entries = [dict(name="first.txt", data=b"one", flags=UTF8),
                           dict(name=name, data=b"payload", flags=UTF8)]
                code, err, files = self.extract(raw_zip(entries))
                if message is None:
                    self.assertEqual(code, 0, err)
                    self.assertEqual(files, {b"first.txt": b"one", name.encode(): b"payload"})
                    continue
                self.assertEqual(code, 1, err[-300:])
                self.assertTrue(err.endswith("\nUnzip Aborted\n"), err[-300:])
                # A path is shown as the shell writes it; a refused entry as stored.
                named = named.replace("OUT", self.ws.path("out"), 1) if named.startswith("OUT") else named
                sfxtest.assert_names_path(self, sfxtest.last_box(err), *message[:1], named, *message[1:])
                self.assertEqual(files, {b"first.txt": b"one"})


if __name__ == "__main__":
    sfxtest.run_tests()
