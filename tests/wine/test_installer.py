"""Installer mode of the Windows stub under Wine: the program run after
unzipping (recorder.exe) and its exit code, arguments passed on exactly,
the private temporary folder, and the switches /quiet (no window at any
point), /log, /test and /?."""

import ntpath
import os
import shutil
import subprocess
import sys
import time
import unittest

import sfxdialog
import sfxtest
from sfxdialog import CANCELLED, CLOSE, COMPLETE, FAILED, PASSWORD_CAPTION, windows_path

RECORDER = None
CONSOLE_RUN = None
# The switches the help lists, a line each.
HELP_SWITCHES = 12


class InstallerTest(sfxdialog.DialogTest):
    def setUp(self):
        super().setUp()
        self.record = self.ws.path("record.txt")

    def build(self, name, *options, files=None, stamp=None):
        """A self-extractor of a folder holding bin\\recorder.exe and `files`
        (with the modification time `stamp`, when given)."""
        root = self.ws.path(name + "-tree")
        os.makedirs(os.path.join(root, "bin"))
        shutil.copy(RECORDER, os.path.join(root, "bin", "recorder.exe"))
        for path, data in (files or {"readme.txt": b"read me\r\n"}).items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "wb") as f:
                f.write(data)
            if stamp:
                os.utime(os.path.join(root, path), (stamp, stamp))
        out = self.ws.path(name + ".exe")
        subprocess.run([sfxdialog.ARGS.mksfx, "--stub", sfxdialog.ARGS.stub, *options, "-o", out, root],
                       check=True, capture_output=True)
        return out

    def launch(self, sfx, *arguments, pause=None, hold=None, check=None):
        env = {"RECORD": windows_path(self.record), "UIWATCH_LOG": windows_path(self.log)}
        if check:
            env["CHECK"] = check
        if pause:
            env["PAUSE"] = str(pause)
        if hold:
            env["HOLD"] = str(hold)
        program = sfxdialog.WINE.start(sfx, *arguments, cwd=self.ws.dir, env=env)
        self.programs.append(program)
        return program

    def recorded(self):
        """The recorder's lines as (key, value) pairs, then forgotten."""
        if not os.path.exists(self.record):
            return []
        with open(self.record, encoding="utf-8") as f:
            lines = [tuple(line.rstrip("\n").split("=", 1)) for line in f]
        os.remove(self.record)
        return lines

    def run_quietly(self, sfx, *arguments):
        """Runs `sfx /quiet ...` while the driver lists the windows on screen
        every few milliseconds; returns the exit status and what it saw."""
        program = self.launch(sfx, "/quiet", *arguments)
        seen = []
        while program.running():
            seen += [line for line in self.step("list").output.splitlines() if line.startswith("seen")]
        return program.wait(), seen

    def values(self, lines, key):
        return [value for k, value in lines if k == key]


class RunProgramTest(InstallerTest):
    def test_exit_code_is_the_programs(self):
        for code in (COMPLETE, 3, 200):  # Wine hands on the low 8 bits only
            with self.subTest(code=code):
                out = "out%d" % code
                sfx = self.build("setup%d" % code, "--auto", "--folder", out, "--run", "bin\\recorder.exe %d" % code)
                self.assertEqual(self.launch(sfx).wait(), code)
                lines = self.recorded()
                self.assertEqual(self.values(lines, "cwd"), [windows_path(self.ws.path(out))])
                self.assertIn(("has", "readme.txt"), lines)

    def test_program_starts_after_every_file_is_closed(self):
        # Files are closed on a worker thread; the program starts only when
        # the last of them is closed and has its time: it can open each one
        # unshared, and finds its recorded size and time.
        stamp = 1262349000  # 2010-01-01 12:30 UTC, an even second
        files = {"data/f%02d.txt" % n: b"%d\r\n" % n * (n + 1) for n in range(40)}
        sfx = self.build("closed", "--auto", "--folder", "out", "--run", "bin\\recorder.exe", files=files,
                         stamp=stamp)
        self.assertEqual(self.launch(sfx, check="data").wait(), COMPLETE)
        lines = self.recorded()
        self.assertEqual(self.values(lines, "busy"), [])
        self.assertEqual(sorted(self.values(lines, "file")),
                         ["f%02d.txt %d %d" % (n, len(files["data/f%02d.txt" % n]), stamp) for n in range(40)])

    def test_arguments_pass_through_exactly(self):
        sfx = self.build("args", "--auto", "--folder", "out", "--run", 'bin/recorder.exe "with blank" plain')
        passed = ["two  blanks", 'a "quoted" word', "back\\slash\\", "caf\u00e9"]
        self.assertEqual(self.launch(sfx, "/auto", "--", *passed).wait(), COMPLETE)
        self.assertEqual(self.values(self.recorded(), "arg"), ["with blank", "plain", *passed])

    def test_missing_program_fails_with_a_message(self):
        # mksfx refuses to build a self-extractor without its program, so
        # the program's entry is renamed afterwards.
        built = self.build("missing", "--auto", "--folder", "out", "--run", "bin\\recorder.exe 5")
        sfx = self.ws.write("missing.exe", sfxtest.rename_entry(sfxtest.read(built), b"bin/recorder.exe",
                                                                b"bin/recorder.off"))
        # A program of that name beside the self-extractor is never the one started.
        os.makedirs(self.ws.path("bin"))
        shutil.copy(RECORDER, self.ws.path("bin/recorder.exe"))
        program = self.launch(sfx)
        box = self.answer("OK", "Program to run not found")
        self.assertIn(windows_path(self.ws.path("out/bin/recorder.exe")), box.message_text)
        self.assertEqual(program.wait(), FAILED)
        self.assertEqual(self.recorded(), [])

    def test_the_dialog_is_gone_while_the_program_runs(self):
        sfx = self.build("hidden", "--folder", "out", "--run", "bin\\recorder.exe")
        program = self.launch(sfx)
        dialog = self.step("wait", "--caption", sfxdialog.MAIN_CAPTION % "hidden.exe", "dump")
        self.step("use", dialog.hwnd, "click", "Unzip")
        self.step("use", dialog.hwnd, "wait-gone")
        self.assertEqual(program.wait(), COMPLETE)
        self.assertEqual(self.values(self.recorded(), "cwd"), [windows_path(self.ws.path("out"))])


class TemporaryFolderTest(InstallerTest):
    def test_folder_lives_while_the_program_runs(self):
        for code in (COMPLETE, 7):
            with self.subTest(code=code):
                sfx = self.build("temp%d" % code, "--run", "bin\\recorder.exe %d" % code, "--temp")
                self.assertEqual(self.launch(sfx).wait(), code)
                lines = self.recorded()
                folder = self.values(lines, "cwd")[0]
                self.assertRegex(ntpath.basename(folder), r"^arcova-[0-9a-f]{16}$")
                self.assertIn(("has", "bin"), lines)
                self.assertFalse(os.path.exists(self.unix_path(folder)), folder)

    def test_two_at_once_get_different_folders(self):
        sfx = self.build("twice", "--run", "bin\\recorder.exe", "--temp")
        programs = [self.launch(sfx, pause=1500) for _ in range(2)]
        self.assertEqual([p.wait() for p in programs], [COMPLETE, COMPLETE])
        folders = set(self.values(self.recorded(), "cwd"))
        self.assertEqual(len(folders), 2, folders)
        for folder in folders:
            self.assertFalse(os.path.exists(self.unix_path(folder)), folder)

    def test_files_in_use_are_left_and_said(self):
        # What cannot be removed stays, named in a box and in the log, and
        # the run that was complete fails.
        sfx = self.build("held", "--run", "bin\\recorder.exe", "--temp")
        started = time.monotonic()
        program = self.launch(sfx, "/log", "held.log", hold=30000)
        box = self.answer("OK", "could not be removed")
        self.assertEqual(program.wait(), FAILED)
        self.assertLess(time.monotonic() - started, 20, "the stub waited for the file to be let go")
        folder = self.values(self.recorded(), "cwd")[0]
        said = "Files that could not be removed were left in the temporary folder %s." % folder
        self.assertEqual(box.message_text, said)
        with open(self.ws.path("held.log"), encoding="utf-8") as f:
            self.assertIn(said, f.read().splitlines())
        self.assertTrue(os.path.exists(os.path.join(self.unix_path(folder), "held.txt")))
        # Linux removes what a Windows program holds open; the copy, which
        # shows no window, ends with the session.
        shutil.rmtree(self.unix_path(folder), ignore_errors=True)

    def test_default_folder_is_the_users_temporary_folder(self):
        # The folder offered when none is configured, and the one the private
        # folders go into (an environment value once came back stale).
        program, dialog = self.open_dialog(self.build("default"))
        self.assertRegex(dialog.text_of(sfxdialog.FOLDER), r"^C:\\users\\[^\\]+\\(AppData\\Local\\)?Temp$")
        self.step("use", dialog.hwnd, "click", CLOSE_TEXT)
        self.assert_ends(program, dialog, CANCELLED)

    def test_folder_goes_when_the_run_is_cancelled(self):
        secret = self.ws.write("password.txt", b"secret\n")
        sfx = self.build("cancel", "--run", "bin\\recorder.exe", "--temp", "--password-file", secret)
        before = self.private_folders()
        program = self.launch(sfx)
        self.step("wait", "--caption", PASSWORD_CAPTION, "dump", "click", "Cancel", "wait-gone")
        self.step("wait", "--caption", sfxdialog.MAIN_CAPTION % "cancel.exe", "click", CLOSE_TEXT, "wait-gone")
        self.assertEqual(program.wait(), CANCELLED)
        self.assertEqual(self.recorded(), [])
        self.assertEqual(self.private_folders(), before)

    def private_folders(self):
        """The private folders in the Wine users' temporary folders."""
        users = os.path.join(sfxdialog.WINE.prefix, "drive_c", "users")
        return {os.path.join(root, name) for root, folders, _ in os.walk(users)
                for name in folders if name.startswith("arcova-")}

    def unix_path(self, folder):
        if folder.upper().startswith("Z:"):
            return folder[2:].replace("\\", "/")
        drive, rest = folder[0].lower(), folder[3:].replace("\\", "/")
        return os.path.join(sfxdialog.WINE.prefix, "drive_%s" % drive, rest)


CLOSE_TEXT = "Close"


class UnattendedSwitchesTest(InstallerTest):
    def test_quiet_shows_no_window_and_exits_honestly(self):
        good = self.build("good", "--folder", "out", files={"big.bin": os.urandom(1 << 20), "a.txt": b"a"})
        status, seen = self.run_quietly(good)
        self.assertEqual((status, seen), (COMPLETE, []))
        self.assertEqual(sfxtest.read(self.ws.path("out/a.txt")), b"a")

        noise = os.urandom(4000)
        image = sfxtest.read(self.build("noisy", "--folder", "out2", files={"z.bin": noise}))
        damaged = self.ws.write("damaged.exe", sfxtest.flip(image, image.index(noise) + 100))
        status, seen = self.run_quietly(damaged, "/log", "damaged.log")
        self.assertEqual((status, seen), (FAILED, []))
        with open(self.ws.path("damaged.log"), encoding="utf-8") as f:
            self.assertIn("Bad CRC", f.read())

        secret = self.ws.write("password.txt", b"secret\n")
        locked = self.build("locked", "--folder", "out3", "--password-file", secret)
        status, seen = self.run_quietly(locked)
        self.assertEqual((status, seen), (FAILED, []))

    def test_replacement_that_fails_keeps_the_old_file(self):
        noise = os.urandom(40000)
        image = sfxtest.read(self.build("replace", "--overwrite", "--folder", "out4",
                                        files={"a.txt": b"new a", "z.bin": noise}))
        damaged = sfxtest.flip(image, image.index(noise) + 30000)
        cases = [  # name, image, exit status, what z.bin holds then
            ("bad CRC", damaged, FAILED, b"old z"),
            ("intact", image, COMPLETE, noise),
        ]
        for name, data, expected, z in cases:
            with self.subTest(name):
                out = self.ws.path("out4")
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                for file in ("a.txt", "z.bin"):
                    with open(os.path.join(out, file), "wb") as f:
                        f.write(b"old " + file[0].encode())
                status, seen = self.run_quietly(self.ws.write("replace.exe", data))
                self.assertEqual((status, seen), (expected, []))
                self.assertEqual(sorted(os.listdir(out)), ["a.txt", "bin", "z.bin"])
                self.assertEqual(sfxtest.read(os.path.join(out, "a.txt")), b"new a")
                self.assertEqual(sfxtest.read(os.path.join(out, "z.bin")), z)

    def test_log_and_test(self):
        sfx = self.build("logged", "--folder", "out")
        with open(self.ws.path("run.log"), "w") as f:
            f.write("earlier\r\n")
        self.assertEqual(self.launch(sfx, "/auto", "/log", "run.log").wait(), COMPLETE)
        with open(self.ws.path("run.log"), encoding="utf-8", newline="") as f:
            self.assertEqual(f.read().split("\r\n"), [
                "earlier", "Unzipping out\\bin\\recorder.exe", "Unzipping out\\readme.txt",
                "2 file(s) unzipped successfully", ""])

        noise = os.urandom(4000)
        image = sfxtest.read(self.build("tested", "--folder", "checked", files={"z.bin": noise}))
        bad = self.ws.write("bad.exe", sfxtest.flip(image, image.index(noise) + 2000))
        program = self.launch(bad, "/test")
        box = self.answer("OK", "Bad CRC")
        self.assertIn("z.bin", box.message_text)
        self.assertEqual(program.wait(), FAILED)
        self.assertFalse(os.path.exists(self.ws.path("checked")))

    def test_overwrite_replaces_without_asking(self):
        sfx = self.build("over", "--folder", "out5")
        cases = [  # switches, what readme.txt holds after the run
            (["/quiet"], b"mine"),
            (["/quiet", "/overwrite"], b"read me\r\n"),
            (["/auto", "/overwrite"], b"read me\r\n"),
        ]
        for switches, kept in cases:
            with self.subTest(switches=switches):
                os.makedirs(self.ws.path("out5"), exist_ok=True)
                with open(self.ws.path("out5/readme.txt"), "wb") as f:
                    f.write(b"mine")
                status, seen = self.run_quietly(sfx, *switches[1:]) if switches[0] == "/quiet" else \
                    (self.launch(sfx, *switches).wait(), [])
                self.assertEqual((status, seen), (COMPLETE, []))
                self.assertEqual(sfxtest.read(self.ws.path("out5/readme.txt")), kept)


class FolderTest(InstallerTest):
    def test_variables_in_the_configured_folder(self):
        program_files = os.path.join(sfxdialog.WINE.prefix, "drive_c", "Program Files", "Arcova Test App")
        shutil.rmtree(program_files, ignore_errors=True)
        self.addCleanup(shutil.rmtree, program_files, True)
        sfx = self.build("app", "--folder", "%ProgramFiles%\\Arcova Test App")
        listing = subprocess.run([sfxdialog.ARGS.mksfx, "--list", sfx], capture_output=True, text=True,
                                 check=True).stdout
        self.assertIn('Folder:   "%ProgramFiles%\\\\Arcova Test App"', listing)  # as written, quoted
        status, seen = self.run_quietly(sfx)
        self.assertEqual((status, seen), (COMPLETE, []))
        self.assertEqual(sfxtest.read(os.path.join(program_files, "readme.txt")), b"read me\r\n")
        self.assertFalse(os.path.exists(self.ws.path("%ProgramFiles%")))

        # One that is not set is named, and nothing is unzipped.
        said = "The folder to unzip into names the environment variable %s, which is not set."
        sfx = self.build("unset", "--folder", "%ARCOVA_NOT_SET%\\x")
        program = self.launch(sfx)
        box = self.answer("OK", said % "ARCOVA_NOT_SET")
        self.assertEqual(box.message_text, said % "ARCOVA_NOT_SET")
        self.assertEqual(program.wait(), FAILED)
        status, seen = self.run_quietly(sfx, "/log", "unset.log")
        self.assertEqual((status, seen), (FAILED, []))
        with open(self.ws.path("unset.log"), encoding="utf-8") as f:
            self.assertEqual(f.read().splitlines()[-1], said % "ARCOVA_NOT_SET")
        self.assertFalse(os.path.exists(self.ws.path("x")))

    def test_relative_folders(self):
        # A folder given to /auto is the caller's; a configured one is the
        # self-extractor's own folder's.
        caller = self.ws.path("caller")
        os.makedirs(caller)
        sfx = self.build("rel", "--folder", "conf")
        cases = [  # arguments, where the files go
            (["/auto", "given"], os.path.join(caller, "given")),
            (["/auto", "..\\up"], self.ws.path("up")),
            (["/auto"], self.ws.path("conf")),
        ]
        for arguments, folder in cases:
            with self.subTest(arguments=arguments):
                program = sfxdialog.WINE.start(sfx, *arguments, cwd=caller)
                self.programs.append(program)
                self.assertEqual(program.wait(), COMPLETE)
                self.assertEqual(sfxtest.read(os.path.join(folder, "readme.txt")), b"read me\r\n")
        self.assertFalse(os.path.exists(self.ws.path("given")))


class CallersOutputTest(InstallerTest):
    """/list, /? and --version write where the caller reads: a file or pipe,
    the caller's console, or else a box."""

    FILES = {"a.txt": b"alpha", "sub/caf\u00e9 \u6587\u4ef6.txt": b"b" * 1234}
    NAMES = ["a.txt", "bin/", "bin/recorder.exe", "sub/", "sub/caf\u00e9 \u6587\u4ef6.txt"]

    def listed(self, text):
        rows = [line.split(None, 3) for line in text.splitlines() if line]
        return [(int(row[0]), row[3]) for row in rows]

    def test_redirected_output(self):
        sfx = self.build("listed", files=self.FILES)
        program = self.launch(sfx, "/list", "/log", "list.log")
        self.assertEqual(program.wait(), COMPLETE)
        out = program.stdout
        self.assertTrue(out.endswith("\r\n") and "\n" not in out.replace("\r\n", ""), repr(out))
        listed = self.listed(out)
        self.assertEqual([name for _, name in listed], self.NAMES)
        self.assertEqual((listed[0][0], listed[-1][0]), (5, 1234))
        with open(self.ws.path("list.log"), encoding="utf-8") as f:
            self.assertEqual(f.read().splitlines()[:-1], self.NAMES)
        program = self.launch(sfx, "--version")
        self.assertEqual((program.wait(), program.stdout), (COMPLETE, "Arcova Self-Extractor 1.0\r\n"))
        program = self.launch(sfx, "/?")
        self.assertEqual(program.wait(), COMPLETE)
        self.assert_help_columns(program.stdout.split("\r\n"))

    def assert_help_columns(self, lines):
        self.assertEqual(lines[0], "Arcova Self-Extractor 1.0")
        rows = [line for line in lines[2:] if line]
        self.assertIn("/?, -h, --help  list the switches", rows)
        self.assertEqual(len(rows), HELP_SWITCHES, lines)
        for row in rows:
            self.assertRegex(row, r"^[-/].{13}  [a-z]", lines)

    def test_callers_console(self):
        sfx = self.build("console", files=self.FILES)
        shown = self.ws.path("shown.txt")
        for arguments in (["/list"], ["/?"]):
            with self.subTest(arguments=arguments):
                program = sfxdialog.WINE.start(CONSOLE_RUN, windows_path(shown), windows_path(sfx), *arguments,
                                               cwd=self.ws.dir)
                self.programs.append(program)
                self.assertEqual(program.wait(), COMPLETE)
                with open(shown, encoding="utf-8") as f:
                    lines = f.read().splitlines()
                if arguments == ["/list"]:
                    self.assertEqual([name for _, name in self.listed("\n".join(lines))],
                                     self.NAMES)
                else:
                    self.assert_help_columns(lines)

    def test_no_console_shows_a_box(self):
        sfx = self.build("boxed", files=self.FILES)
        program = sfxdialog.WINE.start(sfx, "/list", cwd=self.ws.dir, stdout=subprocess.DEVNULL)
        self.programs.append(program)
        box = self.answer("OK", "a.txt")
        self.assertEqual(box.message_text.splitlines(), self.NAMES)
        self.assertEqual(program.wait(), COMPLETE)

        # The help: each switch on a line, its description under it,
        # indented by a tab, which lines up in any font.
        program = sfxdialog.WINE.start(sfx, "/?", cwd=self.ws.dir, stdout=subprocess.DEVNULL)
        self.programs.append(program)
        box = self.answer("OK", "/quiet")
        lines = box.message_text.split("\n")
        self.assertEqual(lines[0], "Arcova Self-Extractor 1.0")
        self.assertEqual(len(lines), 2 + 2 * HELP_SWITCHES, lines)
        for switch, description in zip(lines[2::2], lines[3::2]):
            self.assertRegex(switch, r"^[-/]", lines)
            self.assertRegex(description, r"^\t[a-z]", lines)
        self.assertEqual(program.wait(), COMPLETE)


def setUpModule():
    sfxdialog.open_session()


def tearDownModule():
    sfxdialog.close_session()


if __name__ == "__main__":
    at = sys.argv.index("--recorder")
    RECORDER = sys.argv[at + 1]
    del sys.argv[at:at + 2]
    at = sys.argv.index("--consolerun")
    CONSOLE_RUN = sys.argv[at + 1]
    del sys.argv[at:at + 2]
    unittest.main(argv=sfxdialog.parse_args())
