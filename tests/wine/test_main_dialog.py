"""The main dialog of the Windows self-extractor under Wine, used as a person
would: what it shows, Unzip into a typed folder compared with Info-ZIP's
unzip, the overwrite question, the command-line options that run it
unattended, its other buttons, and how it and the Meter grow with the
screen's resolution."""

import ntpath
import os
import shutil
import unittest
import zipfile

import winetest

import sfxdialog
import sfxtest
from sfxdialog import (CANCELLED, CLOSE, COMPLETE, FOLDER, INSTRUCTION, INSTRUCTION_TEXT, MAIN_CAPTION, METER,
                       OVERWRITE, OVERWRITE_BOX, STATUS, SUCCESS, ABORTED, UNUSED_BOX, UNZIP,
                       windows_path)

FILES = {
    "readme.txt": b"Read me first.\r\n" * 40,
    "docs/guide.txt": b"A guide to everything. " * 300,
    "docs/empty.dat": b"",
    "bin/tool.bin": bytes(range(256)) * 64,
}
NOT_FOUND = "Arcova not found on your system."
HELP = "To unzip all files in %s press the \"Unzip\" button."
ABOUT = "Arcova Self-Extractor 1.0\n\nThis self-extracting Zip file was made with"
ARCHIVER_KEY = r"HKCR\arcova"  # where the full archiver registers its open command
# Wine gives a program its path and arguments from UTF-8 only in a UTF-8 locale.
UTF8_LOCALE = {"LANG": "C.UTF-8"}
TVM_GETNEXTITEM, TVM_SELECTITEM, TVGN_ROOT, TVGN_CARET = 0x110A, 0x110B, 0, 9
EM_GETLIMITTEXT = 0x00D5


def setUpModule():
    sfxdialog.open_session()


def tearDownModule():
    sfxdialog.close_session()


class MainDialogTest(sfxdialog.DialogTest):
    def setUp(self):
        super().setUp()
        self.zip = sfxdialog.info_zip(sfxdialog.make_tree(self.ws.path("src"), FILES),
                                      self.ws.path("files.zip"))

    def build(self, name, *options):
        return self.ws.build(name, sfxtest.read(self.zip), *options)

    def test_dialog_as_it_opens(self):
        here = windows_path(self.ws.dir)
        cases = [  # file name, builder options, title, name in the instruction, folder box
            ("demo.exe", ["--folder", "C:\\Setup"], None, "demo.exe", "C:\\Setup"),
            ("setup-of-tools-v1234.exe", ["--folder", "."], None, "setup-of-tools-v1234.exe", here),
            ("setup-of-tools-v12345.exe", ["--folder", ".", "--overwrite"], None,
             "this self-extractor file", here),
            ("titled.exe", ["--title-window", "--title", "Tools 2.0 Setup"], "Tools 2.0 Setup",
             "titled.exe", None),
            ("untitled.exe", ["--title-window"], "Setup", "untitled.exe", None),
        ]
        for name, options, title, shown_name, folder in cases:
            with self.subTest(name=name, options=options):
                sfx = self.build(name, *options)
                program, dialog = self.open_dialog(sfx, caption=title or MAIN_CAPTION % name)
                if name == "demo.exe":
                    self.screenshot("main_dialog.png", dialog.window_rect)
                self.assertEqual(dialog.text_of(INSTRUCTION_TEXT), INSTRUCTION % shown_name)
                if folder is not None:
                    self.assertEqual(dialog.text_of(FOLDER), folder)
                # The folder box takes the 260 characters a folder holds.
                limit = self.step("use", dialog.hwnd, "send", "#%d" % FOLDER, str(EM_GETLIMITTEXT), "0", "0")
                self.assertEqual(limit.results, [260])
                self.assertIn("focused", dialog.control(FOLDER)["state"])
                self.assertEqual("checked" in dialog.control(OVERWRITE_BOX)["state"],
                                 "--overwrite" in options)
                self.assertIn("hidden", dialog.control(UNUSED_BOX)["state"])
                self.assertIn("hidden", dialog.control(METER)["state"])
                self.assertEqual(dialog.text_of(STATUS), "")
                self.assertEqual(dialog.buttons, ["Browse...", "Overwrite files without prompting",
                                                  "Unzip", "Run Arcova", "Close", "About", "Help"])
                self.assert_ready(dialog, UNZIP)
                self.step("mouse-click", "Close")
                self.assert_ends(program, dialog, CANCELLED)

    def test_unzip_then_unzip_again(self):
        expected = sfxdialog.unzipped(self.zip, self.ws.path("by-unzip"))
        out = self.ws.path("out")
        program, dialog = self.open_dialog(self.build("files.exe"), folder=out)
        self.step("mouse-click", "Unzip")
        box = self.answer("OK", "unzipped")
        self.assertEqual(box.message_text, SUCCESS % len(FILES))
        self.assertEqual(box.buttons, ["OK"])
        self.assertEqual(sfxdialog.files_under(out), expected)
        after = self.dialog_state(dialog)
        self.assert_ready(after, CLOSE)
        self.assertEqual(after.text_of(STATUS), SUCCESS % len(FILES))
        # The status line names each file with data as it is unzipped.
        in_order = [e["name"] for e in sfxtest.zip_layout(sfxtest.read(self.zip))["entries"]
                    if not e["name"].endswith("/")]
        self.assertEqual(self.statuses(),
                         [""] + ["Unzipping " + ntpath.basename(name) for name in in_order
                                 if FILES[name]] + ["", SUCCESS % len(FILES)])

        # Again: each existing file is asked about, in archive order; Yes
        # replaces it, No keeps it, Cancel ends the run and the dialog.
        for name in FILES:
            with open(os.path.join(out, name), "wb") as f:
                f.write(b"changed")
        self.step("use", dialog.hwnd, "mouse-click", "Unzip")
        answers = ["Yes", "No", "Yes", "Cancel"]
        for name, answer in zip(in_order, answers):
            box = self.answer(answer, "already exists")
            self.assertEqual(box.message_text,
                             OVERWRITE % windows_path(os.path.join(out, name)))
            self.assertEqual(box.buttons, ["Yes", "No", "Cancel"])
        self.assert_ends(program, dialog, CANCELLED)
        self.assertEqual(self.statuses()[-1], ABORTED)
        now = {name: data for name, (data, _) in sfxdialog.files_under(out).items()}
        self.assertEqual(now, {name: FILES[name] if answer == "Yes" else b"changed"
                               for name, answer in zip(in_order, answers)})
        self.assertEqual([text for text in self.shown() if text.endswith("successfully")],
                         [SUCCESS % len(FILES)])

    def test_overwrite_box_then_enter_closes(self):
        # With the box ticked nothing is asked; each run counts from 0; after
        # a run Enter means Close.
        out = self.ws.path("out")
        program, dialog = self.open_dialog(self.build("quiet.exe"), folder=out)
        self.step("check", "#%d" % OVERWRITE_BOX, "on")
        for _ in range(2):
            self.step("use", dialog.hwnd, "mouse-click", "Unzip")
            self.assertEqual(self.answer("OK").message_text, SUCCESS % len(FILES))
        self.assertEqual(self.shown(), [SUCCESS % len(FILES)] * 2)
        self.step("use", dialog.hwnd, "key", "RETURN")
        self.assert_ends(program, dialog, COMPLETE)

    def meter_text_rows(self, path, paper):
        """The rows of a picture of the Meter's client area that hold text in
        the paper colour (the bar behind it being filled)."""
        width, height, rows = winetest.read_png(path)
        return sum(any(tuple(rows[y][3 * x:3 * x + 3]) == paper for x in range(width // 4, 3 * width // 4))
                   for y in range(height))

    def test_scales_with_the_resolution(self):
        # An archive over 512 KiB shows the Meter from the start; a file that
        # exists stops the run at the overwrite question, the Meter nearly
        # full behind it, its text over the filled part.
        archive = sfxtest.make_zip({"first.bin": os.urandom(600 * 1024), "日本語.txt": b"new\n"},
                                   zipfile.ZIP_STORED)
        key = r"HKCU\Control Panel\Desktop"
        self.addCleanup(sfxdialog.WINE.reg, "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "96", "/f")
        colors = self.step("colors").colors
        measured = {}
        for dpi in (96, 144, 192):
            with self.subTest(dpi=dpi):
                self.assertEqual(sfxdialog.WINE.reg("add", key, "/v", "LogPixels", "/t", "REG_DWORD",
                                                    "/d", str(dpi), "/f"), 0)
                out = self.ws.path("dpi%d" % dpi)
                os.makedirs(out)
                with open(os.path.join(out, "日本語.txt"), "wb") as f:
                    f.write(b"old\n")
                sfx = self.ws.build("dpi%d.exe" % dpi, archive)
                program, dialog = self.open_dialog(sfx, folder=out)
                self.step("mouse-click", "Unzip")
                self.step("wait", "--caption", sfxdialog.CAPTION, "--text", "already exists")
                state = self.dialog_state(dialog)
                meter = state.control(METER)
                self.assertIn("visible", meter["state"])
                self.screenshot("main_dialog_%ddpi.png" % dpi, state.window_rect)
                shot = self.screenshot("meter_%ddpi.png" % dpi, meter["client"])
                measured[dpi] = (state.window_rect[2], state.window_rect[3], meter["client"][3],
                                 self.meter_text_rows(shot, colors["highlighttext"]))
                self.answer("No", "already exists")
                self.answer("OK", "unzipped")
                self.step("use", dialog.hwnd, "mouse-click", "Close")
                self.assert_ends(program, dialog, COMPLETE)
        # Dialog, Meter and the Meter's text grow with the resolution.
        for dpi in (144, 192):
            for what, at_96, at_dpi in zip(("dialog width", "dialog height", "meter height", "text rows"),
                                           measured[96], measured[dpi]):
                with self.subTest(dpi=dpi, what=what):
                    self.assertGreater(at_96, 0)
                    self.assertAlmostEqual(at_dpi / at_96, dpi / 96, delta=0.2 * dpi / 96)

    def test_empty_folder_is_refused(self):
        program, dialog = self.open_dialog(self.build("nofolder.exe"))
        self.step("set-text", "#%d" % FOLDER, "", "mouse-click", "Unzip")
        box = self.answer("OK", "No folder specified.")
        self.assertEqual(box.buttons, ["OK"])
        self.assert_ready(self.dialog_state(dialog), CLOSE)
        self.step("mouse-click", "Close")
        self.assert_ends(program, dialog, CANCELLED)

    def test_command_line(self):
        out = self.ws.path("out")
        cases = [  # builder options, arguments, whether the dialog opens
            ([], ["/auto", windows_path(out)], False),
            (["--folder", windows_path(out)], ["-AUTO"], False),
            (["--auto", "--folder", windows_path(out)], [], False),
            (["--auto", "--folder", windows_path(out)], ["/noauto"], True),
        ]
        for options, arguments, dialog_opens in cases:
            with self.subTest(options=options, arguments=arguments):
                shutil.rmtree(out, ignore_errors=True)
                sfx = self.build("auto.exe", *options)
                if dialog_opens:
                    program, dialog = self.open_dialog(sfx, *arguments)
                    self.assertEqual(dialog.text_of(FOLDER), windows_path(out))
                    self.step("mouse-click", "Close")
                    self.assert_ends(program, dialog, CANCELLED)
                    self.assertFalse(os.path.exists(out))
                else:
                    # No box: a box would wait for an answer, and the
                    # program would not end by itself.
                    program = self.start(sfx, *arguments)
                    self.assertEqual(program.wait(), 0)
                    got = {name: data for name, (data, _) in sfxdialog.files_under(out).items()}
                    self.assertEqual(got, FILES)

    def test_buttons_that_show_a_box(self):
        sfxdialog.WINE.reg("delete", ARCHIVER_KEY, "/f")
        program, dialog = self.open_dialog(self.build("boxes.exe"))
        cases = [  # button, start of the text shown
            ("About", ABOUT),
            ("Help", HELP % "boxes.exe"),
            ("Run Arcova", NOT_FOUND),
        ]
        for button, text in cases:
            with self.subTest(button=button):
                self.step("use", dialog.hwnd, "mouse-click", button)
                box = self.answer("OK")
                self.assertTrue(box.message_text.startswith(text), box.message_text)
                self.assertEqual(box.buttons, ["OK"])
                self.assert_ready(self.dialog_state(dialog), UNZIP)
        self.step("mouse-click", "Close")
        self.assert_ends(program, dialog, CANCELLED)

    def test_browse(self):
        # The shell's folder browser, titled "Unzip to Folder:": Cancel keeps
        # the folder; OK on the desktop, the root of its tree, puts the
        # desktop's folder into the folder box.
        program, dialog = self.open_dialog(self.build("browse.exe", "--folder", "C:\\Setup"))
        for answer in ("Cancel", "OK"):
            with self.subTest(answer=answer):
                self.step("use", dialog.hwnd, "mouse-click", "Browse...")
                browser = self.step("wait", "--text", "Unzip to Folder:", "dump")
                tree = [c for c in browser.controls if c["class"] == "SysTreeView32"][0]
                tree = "#%d" % tree["id"]
                root = self.step("send", tree, str(TVM_GETNEXTITEM), str(TVGN_ROOT), "0").results[0]
                self.step("send", tree, str(TVM_SELECTITEM), str(TVGN_CARET), str(root),
                          "click", answer, "wait-gone")
                if answer == "OK":
                    self.step("use", dialog.hwnd, "wait-text", "--contains", "#%d" % FOLDER,
                              "\\Desktop")
                else:
                    # Once the About box is up, the Browse command is over.
                    self.step("use", dialog.hwnd, "mouse-click", "About")
                    self.answer("OK")
                    self.assertEqual(self.dialog_state(dialog).text_of(FOLDER), "C:\\Setup")
        self.step("use", dialog.hwnd, "mouse-click", "Close")
        self.assert_ends(program, dialog, CANCELLED)

    def test_run_arcova_starts_the_registered_archiver(self):
        # The registered program gets the self-extractor's path for its
        # document, both exactly as they are spelled, in any script: on
        # Windows NT through the wide calls; on Windows 95 and 98 (Wine
        # playing Windows 98 for that program) in the ANSI code page, which
        # spells "Jürgen".
        cases = [  # folder of the archiver, quoted in the command, of the self-extractor, Windows version
            ("", False, "", None),
            ("Programme Ö", True, "Jürgen", None),
            ("Программы", False, "Юрий 表", None),
            ("Programme Ö", True, "Jürgen", "win98"),
        ]
        self.addCleanup(sfxdialog.WINE.reg, "delete", ARCHIVER_KEY, "/f")
        for n, (archiver_folder, quoted, sfx_folder, version) in enumerate(cases):
            with self.subTest(archiver=archiver_folder, sfx=sfx_folder, version=version):
                archiver = self.ws.path(os.path.join(archiver_folder, "archiver%d.exe" % n))
                os.makedirs(os.path.dirname(archiver), exist_ok=True)
                shutil.copy(sfxdialog.ARGS.argdump, archiver)
                command = ('"%s"' if quoted else "%s") % windows_path(archiver)
                self.assertEqual(sfxdialog.WINE.reg("add", ARCHIVER_KEY + r"\shell\open\command", "/ve",
                                                    "/d", command + " \"%1\"", "/f", env=UTF8_LOCALE), 0)
                name = "handover%d.exe" % n
                if version:
                    key = r"HKCU\Software\Wine\AppDefaults\%s" % name
                    self.addCleanup(sfxdialog.WINE.reg, "delete", key, "/f")
                    self.assertEqual(sfxdialog.WINE.reg("add", key, "/v", "Version", "/d", version, "/f"), 0)
                os.makedirs(self.ws.path(sfx_folder), exist_ok=True)
                sfx = self.build(os.path.join(sfx_folder, name))
                program, dialog = self.open_dialog(sfx, env=UTF8_LOCALE)
                self.step("mouse-click", "Run Arcova")
                self.assert_ends(program, dialog, CANCELLED)  # nothing unzipped
                self.assertEqual(sfxdialog.wait_for_file(archiver + ".cmdline").decode(),
                                 "%s \"%s\"" % (command, windows_path(sfx)))
                self.assertEqual(self.shown(), [])


if __name__ == "__main__":
    unittest.main(argv=sfxdialog.parse_args())
