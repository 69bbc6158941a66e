"""Entry names and folders as the Windows self-extractor meets them under
Wine: names that Windows cannot hold are refused before any question (a
search would take "*" and "?" for wildcards that match other files), and an
Unzip-to folder below Z:\\dev, which Wine leaves out of a search of the
root, is found to exist instead of failing its creation."""

import os
import shutil
import tempfile
import unittest

import sfxdialog
import sfxtest
from sfxdialog import windows_path

UNSAFE = ("Unsafe file name in Zip file: %s\n"
          "Files are only unzipped inside the chosen folder, and never to a device.")
GOOD = b"unzipped before the bad name\n"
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
        ]
        for n, (name, shown) in enumerate(cases):
            with self.subTest(name=name):
                out = self.ws.path("out%d" % n)
                os.makedirs(os.path.join(out, "sub"))
                for existing in ("abc.txt", "sub/abc.txt"):
                    with open(os.path.join(out, existing), "wb") as f:
                        f.write(KEPT)
                entries = [dict(name="good.txt", data=GOOD), dict(name=name, data=b"payload"),
                           dict(name="after.txt", data=b"never reached\n")]
                program = self.unattended("names.exe", entries, out)
                box = self.step("wait", "--caption", sfxdialog.CAPTION, "dump")
                self.assertEqual(box.message_text, UNSAFE % shown)
                self.step("click", "OK", "wait-gone")
                program.wait()
                self.assertEqual({p: data for p, (data, _) in sfxdialog.files_under(out).items()},
                                 {"good.txt": GOOD, "abc.txt": KEPT, "sub/abc.txt": KEPT})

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
