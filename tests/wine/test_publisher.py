"""The publisher's resources and the hidden archiver button under Wine.

resinfo.exe reads a built self-extractor's resources through the system
(GetFileVersionInfoW, VerQueryValueW, ExtractIconExW, LoadImageW at 16, 32
and 48 pixels, FindResourceW for the manifest): the publisher's icon is the
one loaded at each size, the version strings and numbers are the ones
given, and --admin's level is in the manifest. The self-extractor still
passes its start-up checks and unzips. With --no-archiver-button the main
dialog has no "Run Arcova"."""

import os
import sys
import unittest

import sfxdialog
import sfxtest
from sfxdialog import CANCELLED, COMPLETE

RESINFO = None
FILES = {"readme.txt": b"Read me.\r\n" * 50, "bin/tool.bin": bytes(range(256)) * 8}
RED, GREEN = 0xE02010, 0x10C020
VERSION = {  # key: value given
    "CompanyName": "Exemplar Ltd.",
    "FileDescription": "Setup of Démo",
    "FileVersion": "2.5.0.17",
    "LegalCopyright": "© 2026 Exemplar",
    "OriginalFilename": "setup.exe",
    "ProductName": "Démo 製品",
    "ProductVersion": "2.5 beta",
}


def setUpModule():
    sfxdialog.open_session()


def tearDownModule():
    sfxdialog.close_session()


class PublisherTest(sfxdialog.DialogTest):
    def setUp(self):
        super().setUp()
        source = sfxdialog.make_tree(self.ws.path("src"), FILES)
        self.archive = sfxtest.read(sfxdialog.info_zip(source, self.ws.path("files.zip")))

    def resources(self, sfx):
        program = sfxdialog.WINE.start(RESINFO, sfxdialog.windows_path(sfx))
        self.assertEqual(program.wait(), 0, program.stdout)
        return program.stdout.splitlines()

    def unzips(self, sfx):
        out = self.ws.path(os.path.basename(sfx) + "-out")
        program = self.start(sfx, "/auto", sfxdialog.windows_path(out))
        self.assertEqual(program.wait(), COMPLETE)
        self.assertEqual(sfxtest.read(os.path.join(out, "readme.txt")), FILES["readme.txt"])

    def test_resources_read_back_by_the_system(self):
        ico = self.ws.write("app.ico", sfxtest.make_ico([(48, RED), (16, GREEN)]))
        options = ["--icon", ico, "--admin"]
        for key, value in VERSION.items():
            options += ["--version-info", "%s=%s" % (key, value)]
        cases = [  # name, options, lines resinfo prints
            ("the stub's own", [], ["groups 1", "level asInvoker"]),
            ("the publisher's", options,
             ["string %s %s" % item for item in VERSION.items()] +
             ["fixed 2.5.0.17 0.0.0.0", "groups 1", "icon 16 %06x" % GREEN,
              "icon 32 %06x" % RED, "icon 48 %06x" % RED, "level requireAdministrator"]),
        ]
        for name, options, wanted in cases:
            with self.subTest(name):
                sfx = self.ws.build(name.split()[1].strip("'") + ".exe", self.archive, *options)
                lines = self.resources(sfx)
                if options:
                    self.assertEqual(lines, wanted)
                else:  # the stub's icon is drawn at build time; only its presence is fixed
                    self.assertEqual([line for line in lines if not line.startswith("icon ")], wanted)
                    self.assertEqual([line.split()[:2] for line in lines if line.startswith("icon ")],
                                     [["icon", "16"], ["icon", "32"], ["icon", "48"]])
                self.unzips(sfx)

    def test_no_archiver_button(self):
        for options, buttons in [
            ([], ["Browse...", "Overwrite files without prompting", "Unzip", "Run Arcova", "Close", "About",
                  "Help"]),
            (["--no-archiver-button"], ["Browse...", "Overwrite files without prompting", "Unzip", "Close",
                                        "About", "Help"]),
        ]:
            with self.subTest(options=options):
                sfx = self.ws.build("plain.exe" if not options else "nobutton.exe", self.archive, *options)
                program, dialog = self.open_dialog(sfx)
                self.assertEqual(dialog.buttons, buttons)
                self.step("use", dialog.hwnd, "mouse-click", "Close")
                self.assert_ends(program, dialog, CANCELLED)


if __name__ == "__main__":
    resinfo = sys.argv.index("--resinfo")
    RESINFO = sys.argv.pop(resinfo + 1)
    sys.argv.pop(resinfo)
    argv = sfxdialog.parse_args()
    unittest.main(argv=argv)
