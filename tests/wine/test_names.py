"""Entry names and folders as the Windows self-extractor meets them under
Wine: names that Windows cannot hold are refused before any question (a
search would take "*" and "?" for wildcards that match other files), and an
Unzip-to folder below Z:\\dev, which Wine leaves out of a search of the
root, is found to exist instead of failing its creation. Names in every
language reach the system through its wide calls: UTF-8 names (flag bit
11), the Unicode Path extra field, ANSI names of old archives; characters
that only look like separators or dots stay what they are; UTF-8 that is
not is refused. As Windows 98, which names files in the ANSI code page, the
stub refuses a name whose look-alikes the code page turns into separators
or dots."""

import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

import sfxdialog
import sfxtest
from sfxdialog import windows_path

UNSAFE = ("Unsafe file name in Zip file: %s\n"
          "Files are only unzipped inside the chosen folder, and never to a device.")
GOOD = b"unzipped before the bad name\n"
NAMES = ["Résumé/naïve café.txt", "日本語/テスト.txt", "Ελληνικά.txt", "Привет мир.txt",
         "emoji-😀-🚀.txt", "Cafe\u0301-nfd.txt", "plain.txt"]
UTF8 = 0x800
# Five folders and a file name, 379 characters in all: with the Unzip-to
# folder in front, far beyond MAX_PATH.
LONG_FOLDER = "/".join("Répertoire-%d-" % n + "x" * 40 for n in range(5))
LONG_PATH = LONG_FOLDER + "/ファイル-" + "y" * 100 + ".txt"
KEPT = b"a file the wildcard would match\n"


def setUpModule():
    sfxdialog.open_session()


def tearDownModule():
    sfxdialog.close_session()


class NamesTest(sfxdialog.DialogTest):
    def unattended(self, name, entries, folder):
        sfx = self.ws.build(name, sfxtest.raw_zip(entries))
        return self.start(sfx, "/auto", windows_path(folder))

    def test_names_windows_cannot_hold(self):
        cases = [  # name as stored, as the message shows it
            ("a*.txt", "a*.txt"),
            ("sub/a?c.txt", "sub/a?c.txt"),
            ("x<y>.txt", "x<y>.txt"),
            ('say"hi".txt', 'say"hi".txt'),
            ("pipe|x.txt", "pipe|x.txt"),
            ("tab\tx.txt", "tab\\x09x.txt"),
            ("esc\x1b[2J.txt", "esc\\x1b[2J.txt"),
            # Devices, with a port's number in superscript: in UTF-8 and in
            # the code page.
            ("COM¹.txt".encode(), "COM¹.txt", UTF8),
            ("sub/lpt³.log".encode(), "sub/lpt³.log", UTF8),
            (b"Com\xb2", "Com²", 0),
            ("nul.tar.gz", "nul.tar.gz"),
        ]
        for n, (name, shown, *flags) in enumerate(cases):
            with self.subTest(name=name):
                out = self.ws.path("out%d" % n)
                os.makedirs(os.path.join(out, "sub"))
                for existing in ("abc.txt", "sub/abc.txt"):
                    with open(os.path.join(out, existing), "wb") as f:
                        f.write(KEPT)
                entries = [dict(name="good.txt", data=GOOD), dict(name=name, data=b"payload", flags=sum(flags)),
                           dict(name="after.txt", data=b"never reached\n")]
                program = self.unattended("names.exe", entries, out)
                box = self.step("wait", "--caption", sfxdialog.CAPTION, "dump")
                self.assertEqual(box.message_text, UNSAFE % shown)
                self.step("click", "OK", "wait-gone")
                self.assertEqual(program.wait(), sfxdialog.FAILED)
                self.assertEqual({p: data for p, (data, _) in sfxdialog.files_under(out).items()},
                                 {"good.txt": GOOD, "abc.txt": KEPT, "sub/abc.txt": KEPT})

    def contents(self, out):
        return {p: data for p, (data, _) in sfxdialog.files_under(out).items()}

    def test_names_in_every_language(self):
        archives = sfxtest.archives_of_other_tools(self.ws.dir, {name: name.encode() for name in NAMES})
        for n, archive in enumerate(archives):
            with self.subTest(os.path.basename(archive)):
                out = self.ws.path("every%d" % n)
                sfx = self.ws.build("every%d.exe" % n, sfxtest.read(archive))
                self.assertEqual(self.start(sfx, "/auto", windows_path(out)).wait(), 0)
                # Each file with its contents and its time.
                self.assertEqual(sfxdialog.files_under(out),
                                 {name: (name.encode(), sfxtest.SOURCE_TIME + 2 * k)
                                  for k, name in enumerate(NAMES)})

    def test_how_a_name_is_read(self):
        cjk = "日本語.txt"
        cases = [  # what, name as stored, flags, extra field, name on disk
            ("ANSI name of an old archive", b"caf\xe9 \x80.txt", 0, b"", "café €.txt"),
            ("Unicode Path field", b"x_.txt", 0, sfxtest.unicode_path_field(b"x_.txt", cjk), cjk),
            ("field of another name", b"x_.txt", 0, sfxtest.unicode_path_field(b"other", cjk), "x_.txt"),
            # Characters that look like a separator or a dot stay what they are.
            ("fullwidth solidus", "a\uff0fb.txt".encode(), UTF8, b"", "a\uff0fb.txt"),
            ("fullwidth reverse solidus", "a\uff3cb.txt".encode(), UTF8, b"", "a\uff3cb.txt"),
            ("division slash", "a\u2215b.txt".encode(), UTF8, b"", "a\u2215b.txt"),
            ("small reverse solidus", "a\ufe68b.txt".encode(), UTF8, b"", "a\ufe68b.txt"),
            ("fullwidth dots", "\uff0e\uff0e\uff0fup.txt".encode(), UTF8, b"", "\uff0e\uff0e\uff0fup.txt"),
        ]
        for n, (what, stored, flags, extra, lands) in enumerate(cases):
            with self.subTest(what):
                out = self.ws.path("read%d" % n)
                entries = [dict(name=stored, data=b"payload", flags=flags, extra=extra)]
                self.assertEqual(self.unattended("read.exe", entries, out).wait(), 0)
                self.assertEqual(self.contents(out), {lands: b"payload"})

    def test_utf8_that_is_not(self):
        cases = [  # name as stored, as the message shows it
            (b"over\xc0\xaflong.txt", "over\\xc0\\xaflong.txt"),
            (b"surrogate\xed\xa0\x80.txt", "surrogate\\xed\\xa0\\x80.txt"),
            (b"cut\xe6\x97", "cut\\xe6\\x97"),
        ]
        for n, (stored, shown) in enumerate(cases):
            with self.subTest(shown):
                out = self.ws.path("bad%d" % n)
                entries = [dict(name="good.txt", data=GOOD), dict(name=stored, data=b"payload", flags=UTF8)]
                program = self.unattended("bad.exe", entries, out)
                box = self.step("wait", "--caption", sfxdialog.CAPTION, "dump")
                self.assertEqual(box.message_text, UNSAFE % shown)
                self.step("click", "OK", "wait-gone")
                self.assertEqual(program.wait(), sfxdialog.FAILED)
                self.assertEqual(self.contents(out), {"good.txt": GOOD})

    def test_names_on_windows_98(self):
        # Windows 95 and 98 name files in the ANSI code page (1252 here),
        # whose conversion puts a look-alike in for a character it lacks:
        # U+FF0F, U+2215 become "/", U+FF3C "\", U+FF0E ".". A name is
        # refused when that spelling leaves the folder, and cannot be
        # created when the code page does not spell it exactly; a name it
        # spells exactly unzips. Wine plays Windows 98 for programs of one
        # file name, so the setting reaches no other test.
        key = r"HKCU\Software\Wine\AppDefaults\names98.exe"
        self.addCleanup(sfxdialog.WINE.reg, "delete", key, "/f")
        self.assertEqual(sfxdialog.WINE.reg("add", key, "/v", "Version", "/d", "win98", "/f"), 0)
        unsafe, cant_create = "Unsafe file name in Zip file: ", "Can't create output file: "
        cases = [  # name, the file unzipped (None: the run fails), the start of the error logged
            ("..\uff0fescaped.txt", None, unsafe + "..\uff0fescaped.txt "),
            ("..\uff3cescaped.txt", None, unsafe + "..\uff3cescaped.txt "),
            ("..\u2215escaped.txt", None, unsafe + "..\u2215escaped.txt "),
            ("\uff0e\uff0e\uff0fescaped.txt", None, unsafe + "\uff0e\uff0e\uff0fescaped.txt "),
            ("sub\uff0fescaped.txt", None, cant_create),  # would land in sub/, under another name
            ("café.txt", "café.txt", None),
            ("sub/naïve.txt", "sub/naïve.txt", None),
        ]
        for n, (name, lands, error) in enumerate(cases):
            with self.subTest(name):
                base = self.ws.path("w98-%d" % n)
                out = os.path.join(base, "out")
                os.makedirs(os.path.join(out, "sub"))
                log = os.path.join(base, "run.log")
                sfx = self.ws.build("names98.exe", sfxtest.raw_zip([dict(name=name, data=b"payload", flags=UTF8)]))
                status = self.start(sfx, "/quiet", "/auto", windows_path(out), "/log", windows_path(log)).wait()
                with open(log, encoding="utf-8") as f:
                    logged = f.read()
                unzipped = self.contents(base)
                del unzipped["run.log"]
                if lands:
                    self.assertEqual(status, 0, logged)
                    self.assertEqual(unzipped, {"out/" + lands: b"payload"})
                else:
                    self.assertEqual(status, sfxdialog.FAILED, logged)
                    self.assertTrue(logged.splitlines()[-1].startswith(error), logged)
                    self.assertEqual(unzipped, {})

    def test_replacing_on_windows_98(self):
        # Windows 98 moves no file onto another: the old one is deleted right
        # before the checked temporary file takes its name; one that fails
        # its check replaces nothing.
        key = r"HKCU\Software\Wine\AppDefaults\replace98.exe"
        self.addCleanup(sfxdialog.WINE.reg, "delete", key, "/f")
        self.assertEqual(sfxdialog.WINE.reg("add", key, "/v", "Version", "/d", "win98", "/f"), 0)
        noise = os.urandom(20000)
        archive = sfxtest.make_zip({"a.txt": b"new a", "z.bin": noise}, zipfile.ZIP_STORED)
        image = sfxtest.read(self.ws.build("replace98.exe", archive, "--overwrite"))
        cases = [  # name, image, exit status, what z.bin holds then
            ("intact", image, sfxdialog.COMPLETE, noise),
            ("bad CRC", sfxtest.flip(image, image.index(noise) + 10000), sfxdialog.FAILED, b"old z"),
        ]
        for n, (name, data, expected, z) in enumerate(cases):
            with self.subTest(name):
                out = self.ws.path("r98-%d" % n)
                os.makedirs(out)
                for file in ("a.txt", "z.bin"):
                    with open(os.path.join(out, file), "wb") as f:
                        f.write(b"old " + file[0].encode())
                sfx = self.ws.write("replace98.exe", data)
                self.assertEqual(self.start(sfx, "/quiet", "/auto", windows_path(out)).wait(), expected)
                self.assertEqual(self.contents(out), {"a.txt": b"new a", "z.bin": z})

    def test_overwrite_question_names_the_file(self):
        # Characters that could reorder or hide a name are spelled out in the
        # question; the file keeps its name as it is.
        cases = [  # name, as the question shows it, screenshot
            ("日本語/テスト.txt", "日本語/テスト.txt", "overwrite_cjk.png"),
            ("gpj\u202e.exe", "gpj\\u202e.exe", None),
            ("\u2066x\u2069\u0085.txt", "\\u2066x\\u2069\\u0085.txt", None),
        ]
        for n, (name, shown, screenshot) in enumerate(cases):
            with self.subTest(shown):
                out = self.ws.path("again%d" % n)
                os.makedirs(os.path.dirname(os.path.join(out, name)), exist_ok=True)
                with open(os.path.join(out, name), "wb") as f:
                    f.write(b"old\n")
                sfx = self.ws.build("again%d.exe" % n, sfxtest.make_zip({name: b"new\n"}))
                program, dialog = self.open_dialog(sfx, folder=out)
                self.step("mouse-click", "Unzip")
                box = self.step("wait", "--caption", sfxdialog.CAPTION, "--text", "already exists", "dump")
                self.assertEqual(box.message_text, sfxdialog.OVERWRITE % windows_path(os.path.join(out, shown)))
                if screenshot:
                    self.screenshot(screenshot, box.window_rect)
                self.step("click", "Yes", "wait-gone")
                self.answer("OK", "unzipped")
                self.step("use", dialog.hwnd, "mouse-click", "Close")
                self.assert_ends(program, dialog, sfxdialog.COMPLETE)
                self.assertEqual(self.contents(out), {name: b"new\n"})

    def test_long_paths(self):
        data = bytes(range(256)) * 40
        entries = [dict(name=LONG_FOLDER + "/empty/", flags=UTF8),
                   dict(name=LONG_PATH, data=data, flags=UTF8),
                   dict(name=LONG_FOLDER + "/stored.bin", data=data, method=0, flags=UTF8)]
        cases = [  # what, Unzip-to folder as given, the folder on the Linux side
            ("absolute folder", windows_path(self.ws.path("long")), self.ws.path("long")),
            # Relative to the self-extractor's folder.
            ("relative folder", "rel", self.ws.path("rel")),
        ]
        for what, given, out in cases:
            with self.subTest(what):
                sfx = self.ws.build("long.exe", sfxtest.raw_zip(entries))
                self.assertEqual(self.start(sfx, "/auto", given).wait(), 0)
                self.assertEqual(self.contents(out), {LONG_PATH: data, LONG_FOLDER + "/stored.bin": data})
                self.assertTrue(os.path.isdir(os.path.join(out, LONG_FOLDER, "empty")))

    def test_folder_packed_by_mksfx(self):
        # mksfx packs the folder itself; every file lands with its bytes and
        # its time, and the empty folder is made.
        src = self.ws.path("tree")
        files = sfxtest.sample_tree(src)
        sfx = self.ws.path("tree.exe")
        subprocess.run([self.ws.mksfx, "--stub", self.ws.stub, "-o", sfx, src], check=True, capture_output=True)
        out = self.ws.path("tree-out")
        self.assertEqual(self.start(sfx, "/auto", windows_path(out)).wait(), 0)
        got = sfxdialog.files_under(out)
        self.assertEqual({name: data for name, (data, _) in got.items()}, files)
        for name, (_, when) in got.items():
            self.assertLessEqual(abs(when - int(os.stat(os.path.join(src, name)).st_mtime)), 2, name)
        self.assertTrue(os.path.isdir(os.path.join(out, "empty", "folder")))

    def test_folder_below_dev(self):
        # Z:\dev exists, but a search of Z:\ does not list it under Wine.
        shm = tempfile.mkdtemp(prefix="sfx-names-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, shm)
        out = os.path.join(shm, "new", "out")
        files = {"a.txt": b"alpha\n", "docs/b.txt": b"beta\n"}
        program = self.unattended("shm.exe", [dict(name=k, data=v) for k, v in files.items()], out)
        self.assertEqual(program.wait(), 0)
        self.assertEqual({p: data for p, (data, _) in sfxdialog.files_under(out).items()}, files)


if __name__ == "__main__":
    unittest.main(argv=sfxdialog.parse_args())
