#!/usr/bin/env python3
"""The builder's command line: one spelling of an option is as good as
another, usage errors take one line and a pointer to --help, file errors
name their path, and an installed mksfx finds its installed stub.

Extra argument: --build-dir DIR, the build folder `cmake --install` installs
from."""
import os
import re
import shutil
import subprocess
import sys

from mksfx_testlib import *  # noqa: F401,F403
from mksfx_testlib import ARGS, main

TRY_HELP = "Try 'mksfx --help' for more information.\n"


def run(*arguments, cwd=None, mksfx=None):
    return subprocess.run([mksfx or ARGS.mksfx, *arguments], capture_output=True, text=True, errors="replace",
                          timeout=120, cwd=cwd)


class Spellings(BuilderTest):
    def test_same_output_whatever_the_spelling(self):
        archive = self.write("in.zip", SAMPLE)
        stub = ARGS.stubs[0]
        spellings = [  # every one of these builds the same bytes
            ["--stub", stub, "--title", "Déjà vu", "--folder", "C:\\x", "--auto", "-o", "A", archive],
            ["--stub=" + stub, "--title=Déjà vu", "--folder=C:\\x", "--auto", "-oA", archive],
            [archive, "--auto", "-o", "A", "--folder", "C:\\x", "--stub", stub, "--title", "Déjà vu"],
            ["--stub", stub, "--title", "Déjà vu", "--folder", "C:\\x", "--auto", "-o", "A", "--", archive],
        ]
        outputs = []
        for arguments in spellings:
            with self.subTest(arguments=arguments):
                r = run(*arguments, cwd=self.dir)
                self.assertEqual(r.returncode, 0, r.stderr)
                outputs.append(read(self.path("A")))
        self.assertEqual(len(set(outputs)), 1)
        # An empty value is a value: --title= stores an empty title.
        r = run("--stub", stub, "--title=", "-o", "B", archive, cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(read_record(read(self.path("B")))["flags"] & FLAG_HAS_TITLE)

    def test_double_dash_ends_the_options(self):
        # Behind "--" a path that starts with a dash is a path.
        os.mkdir(self.path("--auto"))
        self.write("--auto/file.txt", b"dash\n")
        r = run("--stub", ARGS.native_stub, "-o", "out", "--", "--auto", cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(read_record(read(self.path("out")))["flags"] & FLAG_AUTO)
        self.assertIn(" file.txt", run("--list", self.path("out")).stdout)


class UsageErrors(BuilderTest):
    def test_one_line_and_a_pointer_to_help(self):
        archive = self.write("in.zip", SAMPLE)
        cases = [  # arguments, the first line's reason
            (["--bogus", "-o", "x", archive], "unrecognised option '--bogus'"),
            (["--password", "secret", "-o", "x", archive], "unrecognised option '--password'"),
            (["-o", "x", archive, "--title"], "option '--title' needs a value"),
            (["--auto=yes", "-o", "x", archive], "option '--auto' takes no value"),
            (["-hx"], "option '-h' takes no value"),
            (["-o", "x"], "no files, folders or archive given"),
            ([archive], "no output given (-o OUTPUT)"),
            (["--exe-volumes", "-o", "x", archive], "--exe-volumes needs --span BYTES"),
            (["--span=12X", "-o", "x", archive], "--span wants a number of bytes, not '12X'"),
            (["--fast", "--best", "-o", "x", archive], "--fast and --best do not go together"),
            (["--list", archive, archive], "--list takes one self-extractor"),
            (["--verify", "-o", "x", archive], "--verify writes nothing; -o does not go with it"),
            (["--list", "--verify", archive], "--list and --verify do not go together"),
            (["--list", "--admin", archive],
             "--icon, --version-info and --admin go with a build; --list reads what a self-extractor holds"),
            (["--zipcrypto", "-o", "x", archive], "--zipcrypto needs --password-file FILE"),
            (["--verify", "--zipcrypto", archive],
             "--zipcrypto chooses how a build encrypts; --verify reads the method of each entry"),
        ]
        for arguments, reason in cases:
            with self.subTest(arguments=arguments):
                r = run(*arguments, cwd=self.dir)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stderr, f"mksfx: {reason}\n{TRY_HELP}")
                self.assertFalse(os.path.exists(self.path("x")))

    def test_help_and_version(self):
        for arguments in (["--help"], ["-h"], ["--version"], ["--version", "-o", "x"]):
            with self.subTest(arguments=arguments):
                r = run(*arguments)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
        help_text = run("--help").stdout
        for option in ("--password-file", "--zipcrypto", "--best", "--list", "--verify", "--version", "--option=VALUE"):
            self.assertIn(option, help_text)
        self.assertIn("with AES-256", help_text)
        self.assertIn("keeps\n                   casual readers out and no more", help_text)
        self.assertRegex(run("--version").stdout, r"^mksfx \(Arcova Self-Extractor\) \d+\.\d+\.\d+\n")


class OptionValues(BuilderTest):
    def test_a_bad_value_is_one_line_and_status_2(self):
        # Checked before any file is packed, so a slow build (--best) does
        # not run for minutes first.
        archive = self.write("in.zip", SAMPLE)
        cases = [  # option and value, the line
            (["--title", "t" * 65], "--title is 65 characters long; at most 64 are allowed"),
            (["--folder", "f" * 261], "--folder is 261 characters long; at most 260 are allowed"),
            (["--message", "m" * 514], "--message is 514 characters long; at most 513 are allowed"),
            (["--info", "i" * 512], "--info is 512 characters long; at most 511 are allowed"),
            (["--folder", "f" * 260, "--message", "m" * 513, "--title", "t" * 64, "--info", "i" * 450],
             "the folder, message, title, info and run texts take 1292 bytes with their terminators; "
             "at most 1256 are allowed together"),
            (["--run", "../setup.exe"],
             '--run "../setup.exe": the program must be a path inside the folder unzipped into, without ".."'),
            (["--version-info", "Version=1"], "--version-info: unknown key 'Version'"),
        ]
        for arguments, line in cases:
            with self.subTest(arguments=[a[:20] for a in arguments]):
                r = run("--stub", ARGS.native_stub, *arguments, "-o", "x", archive, cwd=self.dir)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertTrue(r.stderr.startswith("mksfx: " + line), r.stderr)
                self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                self.assertFalse(os.path.exists(self.path("x")))


class Help(BuilderTest):
    def test_columns_line_up(self):
        # Each option starts at column 3 and its text at column 20, on its
        # line or, for a long option, on the next; every other line of an
        # option's text starts there too (or further in, for a table).
        lines = run("--help").stdout.splitlines()
        first = next(i for i, line in enumerate(lines) if line.startswith("  -o "))
        last = max(i for i, line in enumerate(lines) if line.startswith("  --"))
        described = False
        for line in lines[first:last + 1]:
            with self.subTest(line=line):
                self.assertLessEqual(len(line), 79)
                if line.startswith("  -"):
                    option = re.match(r"  (-\S*(?: \S+)*)(  +)?", line)
                    text_at = option.end()
                    self.assertTrue(text_at == len(line) or text_at == 19, line)
                    described = text_at == 19
                else:
                    indent = len(line) - len(line.lstrip(" "))
                    self.assertTrue(indent == 19 or (described and indent >= 21), line)
                    described = True
        self.assertTrue(described)
        self.assertIn("\n  -h, --help       show this text\n", run("--help").stdout)


class ProgressLine(BuilderTest):
    """The line packing shows on a terminal: rewritten in place, never
    wider than the terminal, cleared at the end; nothing without one."""

    def build_on(self, columns, stderr_is_terminal=True):
        import fcntl
        import pty
        import struct as st
        import termios
        src = self.path("src")
        os.makedirs(src, exist_ok=True)
        names = ["a" * 150 + ".txt", "長い名前の書類" * 8 + ".txt", "short.txt"] + ["f%02d.bin" % i for i in range(20)]
        for name in names:
            with open(os.path.join(src, name), "wb") as f:
                f.write(os.urandom(200_000))
        out = self.path("out.exe")
        if not stderr_is_terminal:
            r = run("--stub", ARGS.native_stub, "-o", out, src)
            self.assertEqual(r.returncode, 0, r.stderr)
            return r.stderr
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, st.pack("HHHH", 24, columns, 0, 0))
        p = subprocess.Popen([ARGS.mksfx, "--stub", ARGS.native_stub, "-o", out, src], stdout=subprocess.DEVNULL,
                             stderr=slave, stdin=subprocess.DEVNULL)
        os.close(slave)
        shown = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        os.close(master)
        self.assertEqual(p.wait(timeout=120), 0)
        return shown.decode()

    def test_fitted_and_cleared(self):
        import unicodedata
        width = lambda text: sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)
        for columns in (80, 40):
            with self.subTest(columns=columns):
                shown = self.build_on(columns)
                self.assertTrue(shown.startswith("\rmksfx: packing 0/23: "), repr(shown[:60]))
                self.assertNotIn("\n", shown)
                lines = shown.split("\r")[1:]
                for line in lines:
                    self.assertLessEqual(width(line), columns - 1, repr(line))
                # The last: blanks over the line, the cursor back at its start.
                self.assertEqual(lines[-1], "")
                self.assertEqual(set(lines[-2]), {" "})
                if columns == 40:
                    self.assertIn("...", shown)

    def test_nothing_when_not_a_terminal(self):
        self.assertEqual(self.build_on(80, stderr_is_terminal=False), "")


class FileErrorsNamePaths(BuilderTest):
    def test_path_and_reason(self):
        # Beyond the inputs and the output (test_mksfx.FileErrors): the stub,
        # the password file and the self-extractor of --list and --verify.
        archive = self.write("in.zip", SAMPLE)
        plain = self.write("plain.bin", b"no record here" * 10)
        missing = self.path("missing")
        cases = [  # arguments, the path named, the reason
            (["--stub", plain, "-o", "x", archive], plain, "no stub record"),
            (["--stub", ARGS.native_stub, "--password-file", missing, "-o", "x", self.dir], missing,
             "cannot open the password file"),
            (["--list", missing], missing, "cannot open the self-extractor"),
            (["--verify", plain], plain, "not a self-extractor: no stub record found"),
            (["--list", ARGS.native_stub], ARGS.native_stub, "its record was never filled in"),
        ]
        for arguments, path, reason in cases:
            with self.subTest(arguments=arguments):
                r = run(*arguments, cwd=self.dir)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertTrue(r.stderr.startswith(f"mksfx: {path}: "), r.stderr)
                self.assertIn(reason, r.stderr)
                self.assertEqual(r.stderr.count("\n"), 1, r.stderr)


class Installed(BuilderTest):
    """cmake --install into a scratch prefix."""

    def test_install_layout_and_default_stub(self):
        if not ARGS.build_dir:
            self.skipTest("no --build-dir given")
        prefix = self.path("prefix")
        r = subprocess.run(["cmake", "--install", ARGS.build_dir, "--prefix", prefix], capture_output=True,
                           text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        installed = {os.path.relpath(os.path.join(d, f), prefix) for d, _, files in os.walk(prefix) for f in files}
        mksfx = os.path.join(prefix, "bin", "mksfx")
        self.assertIn("bin/mksfx", installed)
        self.assertIn("share/man/man1/mksfx.1", installed)
        stubs = {os.path.basename(p): p for p in installed if os.path.dirname(p).endswith("arcova-sfx")}
        self.assertIn("sfxstub", stubs)
        self.assertTrue(os.access(os.path.join(prefix, stubs["sfxstub"]), os.X_OK))
        if shutil.which("man"):
            page = subprocess.run(["man", "-l", os.path.join(prefix, "share/man/man1/mksfx.1")],
                                  capture_output=True, text=True, env=dict(os.environ, MANWIDTH="80"))
            self.assertIn("--password-file", page.stdout.replace("‐", "-"))

        folder = self.path("files")
        os.mkdir(folder)
        self.write("files/a.txt", b"installed\n")
        if "sfxstub.exe" not in stubs:
            self.skipTest("no Windows stub in this build's install")
        # Without --stub the installed mksfx builds on the installed Windows stub.
        r = run("-o", self.path("default.exe"), folder, mksfx=mksfx)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run("--stub", os.path.join(prefix, stubs["sfxstub.exe"]), "-o", self.path("given.exe"), folder,
                mksfx=mksfx)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(self.path("default.exe")), read(self.path("given.exe")))
        # Moved away from every stub, it says where it looked.
        lonely = self.path("lonely")
        os.mkdir(lonely)
        shutil.copy(mksfx, lonely)
        r = run("-o", self.path("none.exe"), folder, mksfx=os.path.join(lonely, "mksfx"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("no Windows stub found", r.stderr)
        self.assertIn("give one with --stub PATH", r.stderr)


if __name__ == "__main__":
    build_dir = None
    if "--build-dir" in sys.argv:
        at = sys.argv.index("--build-dir")
        build_dir = sys.argv[at + 1]
        del sys.argv[at:at + 2]
    ARGS.build_dir = build_dir
    main()
