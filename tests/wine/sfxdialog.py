"""What the tests of the self-extractor's dialogs share: one Wine session and
one uidriver session per test file, a scratch folder per test, and the steps
that open the main dialog, answer message boxes and read back what the
program showed.

Every program a test starts runs with UIWATCH_LOG naming a file of the
test's folder; open_dialog installs uiwatch.dll's hook on the dialog, so
shown() and statuses() list every text the program showed, even the status
line's last words before its dialog closes."""

import argparse
import ntpath
import os
import subprocess
import sys
import time
import unittest

import sfxtest
import winetest
from winetest import CAPTION

MAIN_CAPTION = CAPTION + " - %s"
PASSWORD_CAPTION = CAPTION + " - Password"
INSTRUCTION = "To unzip all files in %s to the specified folder press the Unzip button."
SUCCESS = "%d file(s) unzipped successfully"
ABORTED = "Unzip Aborted"
OVERWRITE = "File %s already exists.  Overwrite file?"
ABORT_QUESTION = "Abort unzip operation?"

# Control ids of the main dialog.
UNZIP, CLOSE, INSTRUCTION_TEXT, OVERWRITE_BOX, FOLDER = 1, 2, 101, 102, 106
UNUSED_BOX, STATUS, METER = 111, 109, 201
MESSAGE_TEXT = 0xFFFF  # the text of a message box
# Exit statuses: a complete run; a failed one; the user's cancel (also a
# dialog closed without a complete run).
COMPLETE, FAILED, CANCELLED = 0, 1, 2

ARGS = None
WINE = None
DRIVER = None


def windows_path(path):
    """A Linux path as the program sees it: Wine's drive Z: is /."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def parse_args():
    """The command line of a dialog test file; the rest goes to unittest."""
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("--driver", "--work", "--mksfx", "--stub", "--argdump"):
        parser.add_argument(name, required=True)
    parser.add_argument("--screenshots", required=True, help="folder for the screenshots taken")
    ARGS, rest = parser.parse_known_args()
    return sys.argv[:1] + rest


def open_session():
    global WINE, DRIVER
    WINE = winetest.WineSession(ARGS.work, ARGS.driver).__enter__()
    try:
        DRIVER = WINE.session()
    except BaseException:
        WINE.close()
        raise


def close_session():
    global WINE, DRIVER
    try:
        if DRIVER:
            DRIVER.close()
    finally:
        WINE.close()
        WINE = DRIVER = None


def info_zip(source, archive, *options):
    """Zips the folder `source` with Info-ZIP's zip (-X: no extra fields, so
    unzip and the self-extractor both take the DOS date and time)."""
    subprocess.run(["zip", "-q", "-r", "-X", *options, os.path.abspath(archive), "."], cwd=source,
                   check=True)
    return archive


def make_tree(root, files):
    """Writes {relative path: bytes} under root in the order of the names,
    dated as sfxtest.write_tree dates them."""
    return sfxtest.write_tree(root, dict(sorted(files.items())))


def files_under(root):
    """{relative path: (bytes, modification time)} of the files under root."""
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = (f.read(), int(os.stat(path).st_mtime))
    return found


def unzipped(archive, into, *options):
    """What Info-ZIP's unzip makes of an archive."""
    subprocess.run(["unzip", "-q", *options, archive, "-d", into], check=True)
    return files_under(into)


def wait_for_file(path, timeout=15):
    """Waits for a file that another program writes whole (under another
    name, then renamed); returns its bytes."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            with open(path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            pass
        if time.monotonic() > deadline:
            raise AssertionError("%s was not written within %ss" % (path, timeout))
        time.sleep(0.02)


class DialogTest(unittest.TestCase):
    """A test of the dialogs: a scratch folder, and driver steps that fail
    the test with the driver's whole report."""

    def setUp(self):
        self.ws = sfxtest.Workspace(ARGS.mksfx, ARGS.stub)
        self.addCleanup(self.ws.close)
        self.log = self.ws.path("uiwatch.log")
        self.programs = []
        self.addCleanup(lambda: [program.kill() for program in self.programs])

    def step(self, *tokens, timeout=winetest.DRIVER_TIMEOUT):
        result = DRIVER.step(*tokens, timeout=timeout)
        if not result.ok:
            self.fail("uidriver %s failed:\n%s" % (" ".join(tokens), result.output))
        return result

    def start(self, sfx, *arguments, env=None):
        """Starts a program with its texts watched (env: more variables of
        its environment).  A program started before it in the same test and
        still running (left by a failed case) is killed first, so that its
        windows mislead no later step; the last one is killed at the end of
        the test."""
        for earlier in self.programs:
            earlier.kill()
        if os.path.exists(self.log):
            os.remove(self.log)
        program = WINE.start(sfx, *arguments, cwd=self.ws.dir,
                             env=dict(env or {}, UIWATCH_LOG=windows_path(self.log)))
        self.programs.append(program)
        return program

    def open_dialog(self, sfx, *arguments, folder=None, caption=None, env=None):
        """Starts the self-extractor as a user would, waits for its main
        dialog, watches its texts and, given a folder, types it into the
        folder box.  Returns the program and the dialog as dumped, whose
        hwnd names it for later steps."""
        program = self.start(sfx, *arguments, env=env)
        steps = ["wait", "--caption", caption or MAIN_CAPTION % ntpath.basename(sfx), "watch"]
        if folder is not None:
            steps += ["set-text", "#%d" % FOLDER, windows_path(folder)]
        return program, self.step(*steps, "dump")

    def answer(self, button, text=None, timeout_ms=15000):
        """Waits for a message box (one that holds `text`), presses the
        button, waits for the box to close; returns the box as dumped."""
        steps = ["wait", "--caption", CAPTION, "--timeout", str(timeout_ms)]
        if text:
            steps += ["--text", text]
        return self.step(*steps, "dump", "click", button, "wait-gone")

    def dialog_state(self, dialog):
        """The main dialog dumped again."""
        return self.step("use", dialog.hwnd, "dump")

    def assert_ready(self, dialog, default):
        """The dialog waits for the user: Unzip enabled, `default` the
        default button."""
        self.assertNotIn("disabled", dialog.control(UNZIP)["state"])
        defaults = [c["id"] for c in dialog.controls if "default" in c["state"]]
        self.assertEqual(defaults, [default])

    def assert_ends(self, program, dialog, status):
        """The dialog closes and the program exits with `status`."""
        self.step("use", dialog.hwnd, "wait-gone")
        self.assertEqual(program.wait(), status)

    def shown(self):
        """The texts of the message boxes the program showed, in order."""
        return [text for text, control, _ in winetest.read_watch_log(self.log)
                if control == MESSAGE_TEXT]

    def statuses(self):
        """The texts the status line was given, in order."""
        return [text for text, control, _ in winetest.read_watch_log(self.log) if control == STATUS]

    def screenshot(self, name, rect=None):
        """A screenshot once the screen has settled: the display shows what
        a program draws a moment after it draws it, so a window that has
        just opened may be half painted. Two pictures in a row alike (or 3 s
        gone) end the wait; returns the path of the last."""
        path = os.path.join(ARGS.screenshots, name)
        deadline = time.monotonic() + 3
        previous = None
        while True:
            WINE.screenshot(path, rect)
            with open(path, "rb") as f:
                picture = f.read()
            if picture == previous or time.monotonic() > deadline:
                return path
            previous = picture
            time.sleep(0.05)
