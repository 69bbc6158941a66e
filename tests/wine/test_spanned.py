"""A set spanned over floppy disks, unzipped by the Windows self-extractor
under Wine from drive A:.  Drive A: is a floppy drive of the Wine prefix;
each disk is a folder with its volume and its label (.windows-label) that
mksfx --span writes, and the test changes disks by mapping A: to another
folder through Wine's mount manager while the program waits at a prompt.
Also the Meter, which a spanned set shows at once: at the disk prompt it
stands where the first 64 KiB step put it, and while the program waits
there the control is tried with other ranges and positions."""

import os
import shutil
import subprocess
import time
import unittest
import zipfile

import sfxdialog
import sfxtest
import winetest
from sfxdialog import ABORTED, METER, SUCCESS, windows_path

SETUP = "A:\\SETUP.EXE"
INSERT = "Please insert disk %d in drive A:."
WRONG_LABEL = ("The disk in the drive appears to be\nmissing or has an incorrect label.\n"
               "Insert disk number %d.")
KIB = 1024
METER_SETRANGE, METER_GETRANGE, METER_SETPOS, METER_GETPOS = 0x400, 0x401, 0x402, 0x403


def setUpModule():
    sfxdialog.open_session()


def tearDownModule():
    sfxdialog.close_session()


class SpannedSetTest(sfxdialog.DialogTest):
    def disk_set(self, name, archive, disk1_room, *options):
        """Writes a set with mksfx --span; disk 1 has room for the
        self-extractor and `disk1_room` bytes of the archive.  Returns the
        folder that holds disk1/, disk2/, ..."""
        folder = self.ws.path(name)
        one_disk = self.ws.path(name + "-measure")
        mksfx = [sfxdialog.ARGS.mksfx, "--stub", sfxdialog.ARGS.stub]
        subprocess.run(mksfx + ["--span", "1457664", "-o", os.path.join(one_disk, "SETUP.EXE"),
                                archive], check=True, capture_output=True)
        span = os.path.getsize(os.path.join(one_disk, "disk1", "SETUP.EXE")) + disk1_room
        subprocess.run(mksfx + [*options, "--span", str(span), "-o",
                                os.path.join(folder, "SETUP.EXE"), archive],
                       check=True, capture_output=True)
        return folder

    def put_in(self, disk):
        self.step("map-drive", "a", disk)

    def blank_disk(self, name, copy_of=None):
        """A disk without a label, empty or with another disk's files."""
        path = self.ws.path(name)
        if copy_of:
            shutil.copytree(copy_of, path, ignore=shutil.ignore_patterns(".windows-label"))
        else:
            os.makedirs(path)
        return path

    def test_disk_prompts(self):
        files = {"a.bin": os.urandom(100 * KIB), "docs/b.bin": os.urandom(190 * KIB),
                 "c.txt": b"the last file\n"}
        archive = sfxdialog.info_zip(sfxdialog.make_tree(self.ws.path("src"), files),
                                     self.ws.path("set.zip"))
        expected = sfxdialog.unzipped(archive, self.ws.path("by-unzip"))
        zip_set = self.disk_set("zipset", archive, 100 * KIB)
        exe_set = self.disk_set("exeset", archive, 100 * KIB, "--exe-volumes")
        for disks in (zip_set, exe_set):
            self.assertEqual(sorted(os.listdir(disks)), ["disk1", "disk2", "disk3"])
        blank = self.blank_disk("blank")
        disk = lambda n: os.path.join(zip_set, "disk%d" % n)
        unlabelled2 = self.blank_disk("unlabelled2", copy_of=disk(2))

        insert, label = INSERT, WRONG_LABEL
        cases = [  # name, set, [(prompt, disk put in before the answer, answer)], how it ends
            ("three disks", zip_set,
             [(insert % 2, disk(2), "OK"), (insert % 3, disk(3), "OK")], "unzipped"),
            ("three disks of .EXE volumes", exe_set,
             [(insert % 2, os.path.join(exe_set, "disk2"), "OK"),
              (insert % 3, os.path.join(exe_set, "disk3"), "OK")], "unzipped"),
            ("disk 1 again, then disk 2", zip_set,
             [(insert % 2, None, "OK"), (insert % 2, disk(2), "OK"), (insert % 3, disk(3), "OK")],
             "unzipped"),
            ("no label: retry", zip_set,
             [(insert % 2, blank, "OK"), (label % 2, None, "Retry"), (label % 2, disk(2), "Retry"),
              (insert % 3, disk(3), "OK")], "unzipped"),
            ("no label: ignore", zip_set,
             [(insert % 2, unlabelled2, "OK"), (label % 2, None, "Ignore"),
              (label % 3, disk(3), "Retry")], "unzipped"),
            ("no label: abort", zip_set, [(insert % 2, blank, "OK"), (label % 2, None, "Abort")],
             "aborted"),
            ("cancel", zip_set, [(insert % 2, None, "Cancel")], "aborted"),
        ]
        for n, (name, disks, prompts, end) in enumerate(cases):
            with self.subTest(name):
                out = self.ws.path("out%d" % n)
                self.put_in(os.path.join(disks, "disk1"))
                program, dialog = self.open_dialog(SETUP, folder=out)
                self.step("mouse-click", "Unzip")
                for text, new_disk, answer in prompts:
                    box = self.step("wait", "--caption", sfxdialog.CAPTION, "--text", "disk", "dump")
                    self.assertEqual(box.message_text, text)
                    self.assertEqual(box.buttons, ["OK", "Cancel"] if text.startswith("Please")
                                     else ["Abort", "Retry", "Ignore"])
                    if new_disk:
                        self.put_in(new_disk)
                    self.step("click", answer, "wait-gone")
                if end == "unzipped":
                    self.assertEqual(self.answer("OK").message_text, SUCCESS % len(files))
                    self.assertEqual(sfxdialog.files_under(out), expected)
                    self.step("use", dialog.hwnd, "mouse-click", "Close")
                # Abort or Cancel at a disk prompt is the user's choice.
                self.assert_ends(program, dialog, sfxdialog.COMPLETE if end == "unzipped" else sfxdialog.CANCELLED)
                if end == "aborted":
                    self.assertEqual(self.statuses()[-1], ABORTED)
                self.assertEqual(self.shown()[:len(prompts)], [p[0] for p in prompts])

    def test_first_disk_without_label(self):
        # The label is looked at before the configuration is read, so a
        # first disk without one draws the label prompt at start-up, where
        # Ignore takes it as disk 1: neither the configuration nor the run
        # asks for it again.
        archive = self.ws.write("one.zip", sfxtest.make_zip({"a.txt": b"alpha\n"}))
        disks = self.disk_set("one", archive, 100 * KIB)
        self.put_in(self.blank_disk("unlabelled1", copy_of=os.path.join(disks, "disk1")))
        out = self.ws.path("out")
        program = self.start(SETUP, "/auto", windows_path(out))
        box = self.answer("Ignore", "Insert disk number 1.")
        self.assertEqual(box.message_text, WRONG_LABEL % 1)
        self.assertEqual(program.wait(), 0)  # a second prompt would keep it waiting
        self.assertEqual(sfxdialog.files_under(out)["a.txt"][0], b"alpha\n")

    def test_meter_at_the_first_step(self):
        big = os.urandom(128 * KIB)
        # The name the Meter shows mixes Latin and CJK characters.
        name = "big-大きな.bin"
        archive = self.ws.write("meter.zip", sfxtest.make_zip({name: big}, zipfile.ZIP_STORED))
        # Disk 1 holds 100 KiB of the entry: the disk prompt comes after
        # the first 64 KiB step and before the second.
        disks = self.disk_set("meter", archive, 100 * KIB)
        total = sfxtest.record_fields(sfxtest.read(os.path.join(disks, "disk1", "SETUP.EXE")))["total"]
        position = 64 * KIB // (total // 100)
        self.assertTrue(35 <= position <= 65, position)  # the bar's edge crosses the text

        out = self.ws.path("out")
        self.put_in(os.path.join(disks, "disk1"))
        program, dialog = self.open_dialog(SETUP, folder=out)
        self.step("mouse-click", "Unzip", "wait", "--caption", sfxdialog.CAPTION, "--text", "disk 2")
        at_prompt = self.dialog_state(dialog)
        meter = at_prompt.control(METER)
        self.assertIn("visible", meter["state"])
        self.assertIn("hidden", at_prompt.control(sfxdialog.STATUS)["state"])
        self.assertEqual(self.step("send", "#%d" % METER, str(METER_GETPOS), "0", "0").results,
                         [position])
        colors = self.step("colors").colors
        self.look_at_meter(meter, position, colors)
        self.screenshot("meter_dialog.png", at_prompt.window_rect)

        # While the program waits, the Meter control itself: range and
        # position are 16-bit words; a range of 0 draws an empty bar, a
        # position beyond the range a full one.
        cases = [  # range, position, part filled (percent)
            (200, 50, 25),
            (100, 250, 100),
            (0, 50, 0),
            (0x10000, 10, 0),
            (0x10064, 0x10032, 50),
        ]
        for meter_range, meter_position, percent in cases:
            with self.subTest(range=meter_range, position=meter_position):
                sent = self.step("use", dialog.hwnd,
                                 "send", "#%d" % METER, str(METER_SETRANGE), str(meter_range), "0",
                                 "send", "#%d" % METER, str(METER_SETPOS), str(meter_position), "0",
                                 "send", "#%d" % METER, str(METER_GETRANGE), "0", "0",
                                 "send", "#%d" % METER, str(METER_GETPOS), "0", "0")
                self.assertEqual(sent.results[2:], [meter_range & 0xFFFF, meter_position & 0xFFFF])
                self.look_at_meter(meter, percent, colors, text_at_edge=False,
                                   name="meter_%d_of_%d.png" % (meter_position, meter_range))
        self.step("send", "#%d" % METER, str(METER_SETRANGE), "100", "0",
                  "send", "#%d" % METER, str(METER_SETPOS), str(position), "0")

        self.put_in(os.path.join(disks, "disk2"))
        self.step("wait", "--caption", sfxdialog.CAPTION, "--text", "disk 2", "click", "OK",
                  "wait-gone")
        self.assertEqual(self.answer("OK").message_text, SUCCESS % 1)
        self.assertEqual(sfxtest.read(os.path.join(out, name)), big)
        # After a run with the Meter, neither the Meter nor the status line
        # shows.
        after = self.dialog_state(dialog)
        self.assertIn("hidden", after.control(METER)["state"])
        self.assertIn("hidden", after.control(sfxdialog.STATUS)["state"])
        self.step("mouse-click", "Close")
        self.assert_ends(program, dialog, sfxdialog.COMPLETE)

    def test_run_arcova_hands_over_the_archive(self):
        # The full archiver opens the .ZIP volume of a set of .ZIP volumes,
        # and the self-extractor itself otherwise.
        archiver = self.ws.path("archiver.exe")
        shutil.copy(sfxdialog.ARGS.argdump, archiver)
        key = r"HKCR\arcova"
        self.addCleanup(sfxdialog.WINE.reg, "delete", key, "/f")
        self.assertEqual(sfxdialog.WINE.reg("add", key + r"\shell\open\command", "/ve", "/d",
                                            windows_path(archiver) + " %1", "/f"), 0)
        archive = self.ws.write("handover.zip", sfxtest.make_zip({"a.txt": b"alpha\n"}))
        cases = [  # mksfx options, path handed over
            ([], "A:\\SETUP.zip"),
            (["--exe-volumes"], "A:\\SETUP.EXE"),
        ]
        for n, (options, handed_over) in enumerate(cases):
            with self.subTest(options=options):
                disks = self.disk_set("handover%d" % n, archive, 100 * KIB, *options)
                self.put_in(os.path.join(disks, "disk1"))
                program, dialog = self.open_dialog(SETUP)
                self.step("mouse-click", "Run Arcova")
                self.assert_ends(program, dialog, sfxdialog.CANCELLED)  # nothing unzipped
                command = sfxdialog.wait_for_file(archiver + ".cmdline").decode()
                os.remove(archiver + ".cmdline")
                self.assertEqual(command, "%s \"%s\"" % (windows_path(archiver), handed_over))

    def meter_picture_fault(self, path, percent, fill, paper, text_at_edge=True):
        """What is wrong with a picture of the Meter's client area, or None.
        It must be filled in `fill` for `percent` of its width and in
        `paper` for the rest; with text_at_edge, the text over it is drawn
        in `paper` on the filled part and in `fill` on the rest, so that
        both colours of text meet at the bar's edge.  Text may be smoothed:
        a text pixel is one nearer to the text colour than to the
        background."""
        width, height, rows = winetest.read_png(path)
        pixel = lambda y, x: tuple(rows[y][3 * x:3 * x + 3])
        nearer = lambda p, a, b: sum((u - v) ** 2 for u, v in zip(p, a)) < sum(
            (u - v) ** 2 for u, v in zip(p, b))
        bottom = height - 1  # below the text: bar only
        edge = next((x for x in range(width) if pixel(bottom, x) != fill), width)
        if any(pixel(bottom, x) != paper for x in range(edge, width)):
            return "the bottom row is not %s then %s" % (fill, paper)
        if abs(edge - percent * width // 100) > 1:
            return "%d of %d pixels filled, not %d%%" % (edge, width, percent)
        if not text_at_edge:
            return None
        near = range(1, 41)  # pixels either side of the edge: inside the centred text
        if sum(nearer(pixel(y, edge - d), paper, fill) for y in range(height) for d in near) < 20:
            return "no text in %s over the filled part" % (paper,)
        if sum(nearer(pixel(y, edge - 1 + d), fill, paper) for y in range(height) for d in near) < 20:
            return "no text in %s over the rest" % (fill,)
        return None

    def look_at_meter(self, meter, percent, colors, text_at_edge=True, name="meter.png"):
        """Screenshots of the Meter until it shows `percent`, for at most
        5 s: the screen shows the program's drawing a moment after it is
        made.  Fails the test with what is wrong otherwise."""
        deadline = time.monotonic() + 5
        while True:
            shot = self.screenshot(name, meter["client"])
            fault = self.meter_picture_fault(shot, percent, colors["highlight"],
                                             colors["highlighttext"], text_at_edge)
            if not fault or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertIsNone(fault)

if __name__ == "__main__":
    unittest.main(argv=sfxdialog.parse_args())
