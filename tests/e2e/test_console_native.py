"""The native self-extractor as a console tool: a session on a terminal,
folders as the shell writes them, the summary of a run, and the Unix
permissions an archive records."""

import fcntl
import os
import re
import select
import stat
import struct
import subprocess
import termios
import unicodedata
import unittest
import zipfile

import sfxtest

ARGS = None
INSTRUCTION = ("To unzip all files in setup: press Enter to unzip into the folder shown, "
               "or type another folder.")
SUMMARY = r"(\d+) files?, ([\d.]+ (?:bytes?|KB|MB)) in \d+\.\d s(?: \([\d.]+ (?:bytes|KB|MB|GB)/s\))?"
FULL_BAR = "[" + "#" * 30 + "] 100% "


def terminal_session(argv, answers, cwd, env, columns=0):
    """Runs argv with a pseudo-terminal as its standard input, output and
    error (`columns` wide, when given); types each (prompt, text) of
    `answers` once the prompt has appeared. Returns the exit status and
    what the terminal showed (line ends as "\\n")."""
    master, slave = os.openpty()
    if columns:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    process = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, cwd=cwd, env=env,
                               start_new_session=True)
    os.close(slave)
    seen, pending = b"", list(answers)
    try:
        while True:
            ready, _, _ = select.select([master], [], [], 30)
            if not ready:
                process.kill()
                raise AssertionError("the session stalled: %r" % seen[-500:])
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the program has closed the terminal
                break
            if not chunk:
                break
            seen += chunk
            while pending and pending[0][0].encode() in seen:
                os.write(master, pending.pop(0)[1].encode())
    finally:
        os.close(master)
    return process.wait(timeout=30), seen.decode().replace("\r\n", "\n")


class ConsoleCase(unittest.TestCase):
    """A workspace: the self-extractor in `box`, the shell's current folder
    `shell` (another folder), and a home folder."""

    def setUp(self):
        self.ws = sfxtest.Workspace(ARGS.mksfx, ARGS.stub)
        self.addCleanup(self.ws.close)
        self.box, self.shell, self.home = (self.ws.path(name) for name in ("box", "shell", "home"))
        for folder in (self.box, self.shell, self.home):
            os.makedirs(folder)
        self.env = dict(os.environ, HOME=self.home, TMP=self.ws.path("default"))

    def setup_of(self, archive, *options):
        """The self-extractor `setup` of the archive, in the box."""
        built = self.ws.build("setup", archive, *options)
        os.replace(built, os.path.join(self.box, "setup"))
        return os.path.join(self.box, "setup")

    def run_in_shell(self, path, *arguments, answers="", umask=None):
        return sfxtest.run_sfx(path, *arguments, answers=answers, cwd=self.shell, env=self.env,
                               preexec_fn=None if umask is None else lambda: os.umask(umask))


class TerminalTest(ConsoleCase):
    FILES = {"one.bin": os.urandom(300000), "two.bin": os.urandom(300000),
             "sub/three.bin": os.urandom(300000)}

    def test_interactive_session(self):
        setup = self.setup_of(sfxtest.make_zip(self.FILES, zipfile.ZIP_STORED))
        code, shown = terminal_session([setup], [("Unzip to Folder: [", "rel\n")], self.shell, self.env)
        self.assertEqual(code, 0, shown)
        self.assertNotIn("Z:", shown)
        lines = shown.split("\n")
        self.assertEqual(lines[0], INSTRUCTION)
        self.assertEqual(lines[1], "Unzip to Folder: [%s] rel" % self.ws.path("default"))
        # The typed folder is relative to the shell's folder, not the program's.
        self.assertEqual(sfxtest.snapshot(os.path.join(self.shell, "rel")),
                         dict(self.FILES, sub=None))
        self.assertFalse(os.path.exists(os.path.join(self.box, "rel")))

        # The bar is redrawn in place, never goes back, and ends at 100%
        # with the summary; the result follows on a line of its own.
        self.assertEqual(lines[-1], "")
        self.assertEqual(lines[-2], "3 file(s) unzipped successfully")
        draws = lines[2].split("\r")[1:]
        self.assertGreater(len(draws), 3, lines[2])
        percents = [int(re.match(r"\[[#.]{30}\] +(\d+)% ", d).group(1)) for d in draws]
        self.assertEqual(percents, sorted(percents), lines[2])
        self.assertIn("Unzipping ", draws[0])
        last = draws[-1].replace("\033[K", "")
        self.assertTrue(last.startswith(FULL_BAR), last)
        summary = re.fullmatch(SUMMARY, last[len(FULL_BAR):])
        self.assertTrue(summary, last)
        self.assertEqual(summary.groups(), ("3", "900 KB"))

    def test_bar_fits_the_terminal(self):
        long_name = "a-long-name-" * 8 + "end.bin"
        cjk_name = "\u6570\u636e\u6587\u4ef6" * 10 + ".bin"
        files = {long_name: os.urandom(200000), cjk_name: os.urandom(200000), "short.bin": os.urandom(200000)}
        setup = self.setup_of(sfxtest.make_zip(files, zipfile.ZIP_STORED))

        def width(text):
            return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)

        cases = [  # terminal's columns, how COLUMNS is set, the width the line has to fit
            (80, None, 80),
            (50, None, 50),
            (0, "60", 60),  # a terminal that does not tell its size
            (0, None, 80),
        ]
        for columns, variable, fits in cases:
            with self.subTest(columns=columns, variable=variable):
                env = {k: v for k, v in self.env.items() if k != "COLUMNS"}
                if variable:
                    env["COLUMNS"] = variable
                out = os.path.join(self.shell, "out%d-%s" % (columns, variable))
                code, shown = terminal_session([setup, "/auto", out], [], self.shell, env, columns)
                self.assertEqual(code, 0, shown)
                draws = [d.replace("\033[K", "") for d in shown.split("\n")[2].split("\r")[1:]]
                self.assertGreater(len(draws), 3, shown)
                for draw in draws:
                    self.assertLessEqual(width(draw), fits - 1, draw)
                names = {re.sub(r".*Unzipping ", "", d) for d in draws if "Unzipping " in d}
                # The names keep their beginnings and ends, about as much of
                # each; the middle makes room.
                self.assertIn("short.bin", names)
                for full in (long_name, cjk_name):
                    shown = [n for n in names if "..." in n and full.startswith(n.split("...")[0])
                             and full.endswith(n.split("...")[1])]
                    self.assertEqual(len(shown), 1, names)
                    head, tail = shown[0].split("...")
                    self.assertLessEqual(abs(width(head) - width(tail)), 2, shown)
                # The widest line that fits.
                self.assertEqual(max(width(d) for d in draws), fits - 1, draws)

    def test_piped_output_has_no_bar(self):
        setup = self.setup_of(sfxtest.make_zip({"a.txt": b"alpha\n" * 100}))
        code, err = self.run_in_shell(setup, "/auto", "out")
        self.assertEqual(code, 0, err)
        self.assertNotIn("\r", err)
        self.assertNotIn("[#", err)
        self.assertEqual(err.split("\n")[:2], ["Unzipping all files in setup.",
                                               "Unzip to Folder: " + os.path.join(self.shell, "out")])
        summary, result = err.split("\n")[-3:-1]
        self.assertEqual(re.fullmatch(SUMMARY, summary).groups(), ("1", "600 bytes"), err)
        self.assertEqual(result, "1 file(s) unzipped successfully")


class FolderTest(ConsoleCase):
    def test_folders_as_the_shell_writes_them(self):
        archive = sfxtest.make_zip({"a.txt": b"alpha\n"})
        absolute = self.ws.path("absolute")
        cases = [  # what, builder options, arguments, typed, folder used (relative to the workspace)
            ("given, relative", [], ["/auto", "out"], "", "shell/out"),
            ("given, with dots", [], ["/auto", "./out/."], "", "shell/out"),
            ("given, home", [], ["/auto", "~/x"], "", "home/x"),
            ("given, absolute", [], ["/auto", absolute], "", "absolute"),
            ("typed, relative", [], [], "typed\n", "shell/typed"),
            ("typed, the shell's folder", [], [], ".\n", "shell"),
            ("typed, home", [], [], "~\n", "home"),
            ("offered by the builder, relative", ["--folder", "conf"], [], "\n", "shell/conf"),
            # Variables are filled in where the program runs: "%%" is one
            # "%", and a "%" that opens no name stays.
            ("offered, with variables", ["--folder", "%APP_HOME%/x%%y/%%APP_HOME%%/z%"], [], "\n",
             "home/x%y/%APP_HOME%/z%"),
            ("offered, an unset variable, given", ["--folder", "%NOT_SET_HERE%"], ["/auto", "out"], "",
             "shell/out"),
        ]
        self.env["APP_HOME"] = self.home
        for what, options, arguments, typed, used in cases:
            with self.subTest(what):
                setup = self.setup_of(archive, *options)
                code, err = self.run_in_shell(setup, *arguments, answers=typed)
                self.assertEqual(code, 0, err)
                folder = os.path.normpath(self.ws.path(used))
                self.assertEqual(sfxtest.read(os.path.join(folder, "a.txt")), b"alpha\n")
                os.remove(os.path.join(folder, "a.txt"))
                self.assertNotIn("Z:", err)
                if arguments:
                    self.assertIn("\nUnzip to Folder: %s\n" % folder, err)
                elif options:
                    self.assertIn("Unzip to Folder: [%s] " % folder, err)

    def test_unset_variable_is_named(self):
        setup = self.setup_of(sfxtest.make_zip({"a.txt": b"alpha\n"}), "--folder", "%HOME%/%NOT_SET_HERE%/app")
        listing = subprocess.run([ARGS.mksfx, "--list", setup], capture_output=True, text=True, check=True).stdout
        self.assertIn("%HOME%/%NOT_SET_HERE%/app", listing)
        said = ("The folder to unzip into names the environment variable NOT_SET_HERE, "
                "which is not set.")
        log = os.path.join(self.shell, "run.log")
        for switches in ([], ["/auto"], ["/quiet", "/log", log]):
            with self.subTest(switches=switches):
                code, err = self.run_in_shell(setup, *switches, answers="\n")
                self.assertEqual(code, 1, err)
                if "/quiet" in switches:
                    self.assertEqual(err, "")
                    self.assertEqual(sfxtest.read(log).decode().splitlines()[-1], said)
                    os.remove(log)
                else:
                    self.assertEqual(err.splitlines()[-1], sfxtest.CAPTION + ": " + said)
                self.assertEqual(os.listdir(self.shell), [])
                self.assertEqual(os.listdir(self.home), [])
        # A listing needs no folder.
        result = subprocess.run([setup, "/list"], capture_output=True, text=True, cwd=self.shell, env=self.env)
        self.assertEqual((result.returncode, result.stdout.split()[-1]), (0, "a.txt"), result.stderr)

    def test_folder_too_long_is_refused(self):
        setup = self.setup_of(sfxtest.make_zip({"a.txt": b"alpha\n"}))
        # Too long with the shell's folder in front: more than a folder holds.
        long = "/".join(["d" * 189] * 4)
        code, err = self.run_in_shell(setup, "/auto", long)
        self.assertEqual(code, 1, err)
        self.assertIn('Could not create "%s" - unzip operation cancelled.' % long, err)
        self.assertEqual(os.listdir(self.shell), [])


class CommandLineTest(ConsoleCase):
    """The arguments reach the switch reader as the words they were: a
    value holds what it holds, and nothing in it becomes a switch."""

    def test_no_value_becomes_a_switch(self):
        setup = self.setup_of(sfxtest.make_zip({"a.txt": b"alpha\n"}))
        os.makedirs(os.path.join(self.shell, "logs"))
        cases = [  # arguments, the folder unzipped into (relative to the shell's), the log
            (["/auto", 'out/x" /log logs/injected.log "y'], 'out/x" /log logs/injected.log "y', None),
            (["/auto", 'q" /quiet "r', "/log", 'logs/a "b".log'], 'q" /quiet "r', 'logs/a "b".log'),
            # A backslash separates folders, as on Windows; one before the
            # closing quote stays.
            (["/auto", "my sub\\dir\\", "/log", "logs\\my c.log"], "my sub/dir/", "logs/my c.log"),
            (["/log", "logs/-- x -auto y.log", "/auto", "-d"], "-d", "logs/-- x -auto y.log"),
        ]
        for arguments, folder, log in cases:
            with self.subTest(arguments=arguments):
                code, err = self.run_in_shell(setup, *arguments)
                self.assertEqual(code, 0, err)
                self.assertIn("\nUnzip to Folder: %s\n" % os.path.join(self.shell, folder), err)
                self.assertEqual(sfxtest.read(os.path.join(self.shell, folder, "a.txt")), b"alpha\n")
                logs = sorted(os.listdir(os.path.join(self.shell, "logs")))
                self.assertEqual(logs, [os.path.basename(log)] if log else [])
                for name in logs:
                    os.remove(os.path.join(self.shell, "logs", name))
        # A quote in the program's own name does not reach its switches.
        odd = os.path.join(self.box, 'set"up')
        os.rename(setup, odd)
        code, err = self.run_in_shell(odd, "/auto", "plain")
        self.assertEqual(code, 0, err)
        self.assertEqual(sfxtest.read(os.path.join(self.shell, "plain", "a.txt")), b"alpha\n")


class ModeTest(ConsoleCase):
    def entry_modes(self, folder):
        """{relative path: permission bits} of what lies under folder."""
        return {name: stat.S_IMODE(os.lstat(os.path.join(folder, name)).st_mode)
                for name in sfxtest.snapshot(folder)}

    def test_modes_of_an_archive_zipped_on_linux(self):
        src = self.ws.path("src")
        os.makedirs(os.path.join(src, "private"))
        modes = {"private": 0o700, "owner-only.txt": 0o700, "plain.txt": 0o644, "tool.sh": 0o755,
                 "setuid.bin": 0o4755, "sticky": 0o1777, "private/inner.txt": 0o600}
        for name, mode in modes.items():
            path = os.path.join(src, name)
            if not os.path.isdir(path) and name != "sticky":
                with open(path, "w") as f:
                    f.write(name)
            elif name == "sticky":
                os.mkdir(path)
            os.chmod(path, mode)
        os.symlink("plain.txt", os.path.join(src, "link"))
        archive = self.ws.path("modes.zip")
        subprocess.run(["zip", "-qry", archive, "."], cwd=src, check=True)
        setup = self.setup_of(sfxtest.read(archive))
        cases = [  # umask, what each entry gets
            (0o022, {"private": 0o700, "owner-only.txt": 0o700, "plain.txt": 0o644, "tool.sh": 0o755,
                     "setuid.bin": 0o755, "sticky": 0o755, "private/inner.txt": 0o600, "link": 0o644}),
            (0o027, {"private": 0o700, "owner-only.txt": 0o700, "plain.txt": 0o640, "tool.sh": 0o750,
                     "setuid.bin": 0o750, "sticky": 0o750, "private/inner.txt": 0o600, "link": 0o640}),
        ]
        for umask, want in cases:
            with self.subTest(umask=oct(umask)):
                out = self.ws.path("out-%o" % umask)
                code, err = self.run_in_shell(setup, "/auto", out, umask=umask)
                self.assertEqual(code, 0, err)
                self.assertEqual(self.entry_modes(out), want)
                # A link comes out as a file that holds its target's name.
                self.assertEqual(sfxtest.read(os.path.join(out, "link")), b"plain.txt")

    def test_script_packed_by_mksfx_runs(self):
        src = self.ws.path("src")
        os.makedirs(os.path.join(src, "bin"))
        files = {"bin/install.sh": ("#!/bin/sh\necho installed from \"$0\"\n", 0o700),
                 "README": ("read me\n", 0o600), "data.txt": ("data\n", 0o666)}
        for name, (text, mode) in files.items():
            with open(os.path.join(src, name), "w") as f:
                f.write(text)
            os.chmod(os.path.join(src, name), mode)
        setup = os.path.join(self.box, "setup")
        subprocess.run([ARGS.mksfx, "--stub", ARGS.stub, "-o", setup, src], check=True)
        code, err = self.run_in_shell(setup, "/auto", "app", umask=0o022)
        self.assertEqual(code, 0, err)
        app = os.path.join(self.shell, "app")
        self.assertEqual(self.entry_modes(app), {"bin": 0o755, "bin/install.sh": 0o755,
                                                 "README": 0o644, "data.txt": 0o644})
        ran = subprocess.run(["./app/bin/install.sh"], cwd=self.shell, capture_output=True, text=True)
        self.assertEqual(ran.stdout, "installed from ./app/bin/install.sh\n")

    def test_modes_of_other_hosts_and_files_already_there(self):
        unix, dos = 3, 0
        entries = [  # name, host, mode word in the external attributes, data
            ("from-dos.txt", dos, 0o100700, b"dos"),  # the mode word of no Unix
            ("no-mode.txt", unix, 0, b"unix, no mode"),
            ("there.sh", unix, 0o100755, b"new"),
            ("there.txt", dos, 0, b"new"),
            # One name twice: each copy's record is found by its CRC (the
            # first copy's CRC is the lower, so its record sorts first).
            ("twice.sh", unix, 0o100700, b"first"),
            ("twice.sh", unix, 0o100750, b"second"),
        ]
        archive = sfxtest.raw_zip([dict(name=name, data=data) for name, _, _, data in entries])
        for at, (_, host, mode, _) in zip(sfxtest.zip_layout(archive)["central"], entries):
            archive = sfxtest.patch(archive, at + 4, "<H", host << 8 | 20)
            archive = sfxtest.patch(archive, at + 38, "<I", mode << 16)
        setup = self.setup_of(archive, "--overwrite")
        out = os.path.join(self.shell, "out")
        os.makedirs(out)
        for name in ("there.sh", "there.txt"):
            with open(os.path.join(out, name), "w") as f:
                f.write("old")
            os.chmod(os.path.join(out, name), 0o600)
        code, err = self.run_in_shell(setup, "/auto", "out", umask=0o002)
        self.assertEqual(code, 0, err)
        # Default modes for the other host and for no mode; a file that was
        # there gets the recorded mode, or keeps its own; the second copy of
        # a name gets its own record's mode.
        self.assertEqual(self.entry_modes(out), {"from-dos.txt": 0o664, "no-mode.txt": 0o664,
                                                 "there.sh": 0o755, "there.txt": 0o600, "twice.sh": 0o750})
        self.assertEqual(sfxtest.read(os.path.join(out, "there.sh")), b"new")
        self.assertEqual(sfxtest.read(os.path.join(out, "twice.sh")), b"second")


if __name__ == "__main__":
    sfxtest.run_tests()
