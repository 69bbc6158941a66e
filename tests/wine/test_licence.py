"""The licence dialog of the Windows self-extractor under Wine: the licence
in a read-only box that scrolls, before the main dialog; I accept goes on,
Decline and the close box end the program with status 2 and nothing
written; /accept for /auto and /quiet runs, which fail without it and say
why; installer mode; the dialog at 96 and 192 DPI with a CJK licence."""

import os
import shutil
import sys
import time
import unittest

import sfxdialog
import sfxtest
import test_installer
from sfxdialog import CANCELLED, COMPLETE, FAILED, MAIN_CAPTION

LICENCE_CAPTION = "Licence Agreement"
LICENCE_BOX = 602
ES_MULTILINE, ES_READONLY, WS_VSCROLL = 0x4, 0x800, 0x200000
FILES = {"readme.txt": b"Read me.\r\n", "lib/data.bin": bytes(range(256)) * 4}
# Long enough to scroll: a CJK heading, accented words, numbered clauses.
LICENCE = ("软件许可协议 — ソフトウェア使用許諾契約\n\n"
           + "".join("%d. Le logiciel est fourni « tel quel », sans garantie d'aucune sorte. "
                     "本软件按“原样”提供，不附带任何形式的保证。\n" % n for n in range(1, 13)))
UNANSWERED = ("The licence must be accepted, and nobody can be asked in this run: "
              "add /accept to accept it.")


def setUpModule():
    sfxdialog.open_session()


def tearDownModule():
    sfxdialog.close_session()


class LicenceTest(test_installer.InstallerTest):
    def build(self, name, *options, files=None):
        licence = self.ws.write(name + "-licence.txt", LICENCE.encode())
        return super().build(name, "--license", licence, *options, files=files or FILES)

    def wait_for_licence(self):
        return self.step("wait", "--caption", LICENCE_CAPTION, "dump")

    def first_visible_line(self, timeout=5):
        """The licence box's first visible line (EM_GETFIRSTVISIBLELINE),
        asked until it is past the first or `timeout` seconds are gone: a
        key is posted, and the box handles a sent message before it."""
        deadline = time.monotonic() + timeout
        while True:
            line = self.step("send", "#%d" % LICENCE_BOX, "0xCE", "0", "0").results[0]
            if line > 0 or time.monotonic() > deadline:
                return line
            time.sleep(0.02)

    def test_the_dialog(self):
        sfx = self.build("setup", "--folder", "out")
        program = self.launch(sfx)
        shown = self.wait_for_licence()
        box = shown.control(LICENCE_BOX)
        # The whole text, its lines as the box wants them (CR LF); read-only,
        # several lines, a scroll bar; the focus in it with nothing selected.
        self.assertEqual(box["text"], LICENCE.replace("\n", "\r\n"))
        self.assertEqual(box["style"] & (ES_MULTILINE | ES_READONLY | WS_VSCROLL),
                         ES_MULTILINE | ES_READONLY | WS_VSCROLL)
        self.assertIn("focused", box["state"])
        self.assertEqual(self.step("send", "#%d" % LICENCE_BOX, "0xB0", "0", "0").results, [0])  # EM_GETSEL
        self.assertEqual(shown.buttons, ["I accept", "Decline"])
        self.assertEqual([c["id"] for c in shown.controls if "default" in c["state"]], [1])
        # The text runs past the box: Page Down (VK_NEXT) scrolls it.
        self.step("key", "--to", "#%d" % LICENCE_BOX, "0x22")
        self.assertGreater(self.first_visible_line(), 0)
        self.step("mouse-click", "I accept", "wait-gone")
        dialog = self.step("wait", "--caption", MAIN_CAPTION % "setup.exe", "dump")
        self.step("mouse-click", "Unzip")
        self.answer("OK", "unzipped")
        self.step("use", dialog.hwnd, "mouse-click", "Close")
        self.assert_ends(program, dialog, COMPLETE)
        self.assertEqual(sfxtest.read(self.ws.path("out/readme.txt")), FILES["readme.txt"])

    def test_decline_writes_nothing(self):
        sfx = self.build("setup", "--folder", "out", "--run", "bin\\recorder.exe", "--temp")
        before = sorted(os.listdir(self.ws.dir))
        # Escape is what the close box does too: the dialog's cancel.
        for how in (["mouse-click", "Decline"], ["key", "ESCAPE"]):
            with self.subTest(how=how[1]):
                program = self.launch(sfx)
                self.wait_for_licence()
                self.step(*how)
                self.assertEqual(program.wait(), CANCELLED)
                self.assertEqual(sorted(os.listdir(self.ws.dir)), before)
                self.assertEqual(self.recorded(), [])  # the program did not run

    def test_unattended_runs(self):
        sfx = self.build("setup", "--folder", "out", "--run", "bin\\recorder.exe 7")
        cases = [  # arguments, exit status, the message shown (quiet: logged)
            (["/auto", "/accept"], 7, None),
            (["/quiet", "/ACCEPT"], 7, None),
            (["/auto"], FAILED, UNANSWERED),
            (["/quiet", "/log", "run.log"], FAILED, UNANSWERED),
        ]
        for arguments, status, message in cases:
            with self.subTest(arguments=arguments):
                program = self.launch(sfx, *arguments)
                if message and "/quiet" not in arguments:
                    self.assertEqual(self.answer("OK").message_text, message)
                self.assertEqual(program.wait(), status)
                ran = self.recorded()
                self.assertEqual(bool(ran), status == 7)
                self.assertEqual(os.path.exists(self.ws.path("out")), status == 7)
                if "/log" in arguments:
                    with open(self.ws.path("run.log"), encoding="utf-8") as f:
                        self.assertIn(UNANSWERED, f.read())
                if os.path.exists(self.ws.path("out")):
                    shutil.rmtree(self.ws.path("out"))

    def test_scales_with_the_resolution(self):
        key = r"HKCU\Control Panel\Desktop"
        self.addCleanup(sfxdialog.WINE.reg, "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "96", "/f")
        sizes = {}
        for dpi in (96, 192):
            with self.subTest(dpi=dpi):
                self.assertEqual(sfxdialog.WINE.reg("add", key, "/v", "LogPixels", "/t", "REG_DWORD",
                                                    "/d", str(dpi), "/f"), 0)
                sfx = self.build("dpi%d" % dpi)
                program = self.launch(sfx)
                shown = self.wait_for_licence()
                self.screenshot("licence_dialog_%ddpi.png" % dpi, shown.window_rect)
                sizes[dpi] = shown.window_rect[2:]
                self.step("mouse-click", "Decline", "wait-gone")
                self.assertEqual(program.wait(), CANCELLED)
        for at_96, at_192 in zip(sizes[96], sizes[192]):
            self.assertAlmostEqual(at_192 / at_96, 2, delta=0.4)


if __name__ == "__main__":
    at = sys.argv.index("--recorder")
    test_installer.RECORDER = sys.argv[at + 1]
    del sys.argv[at:at + 2]
    unittest.main(argv=sfxdialog.parse_args())
