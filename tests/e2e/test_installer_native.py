"""Installer mode of the native self-extractor: the program run after
unzipping and its exit code, the private temporary folder, and the
switches for unattended runs (/quiet, /log, /test, /list, /?)."""

import io
import os
import stat
import subprocess
import threading
import time
import unittest
import zipfile

import sfxtest

ARGS = None

# A program that records where it ran, its arguments (one per line) and
# what its folder holds, in the file $RECORD, then exits with $1 when that
# is a number.
RECORDER = b"""#!/bin/sh
{
  echo "cwd=$(pwd)"
  for a in "$@"; do echo "arg=$a"; done
  ls -A "$(pwd)" | sed 's/^/has=/'
} >> "$RECORD"
[ -n "$PAUSE" ] && sleep "$PAUSE"
case "$1" in ''|*[!0-9]*) exit 0 ;; *) exit "$1" ;; esac
"""


# Lists the modes of the folders the archive of test_read_only_folders_go
# made, and leaves a link to $OUTSIDE and a folder of its own that it
# takes every bit from.
MODE_LISTER = b"""#!/bin/sh
stat -c 'mode=%a %n' ro ro/inner none >> "$RECORD"
ln -s "$OUTSIDE" link
mkdir -p late/deeper && touch late/deeper/file && chmod 0 late/deeper late
"""

# Records where it ran, then waits until $GO exists (at most 30 s).
WAITER = b"""#!/bin/sh
echo "cwd=$(pwd)" >> "$RECORD"
n=0
while [ ! -e "$GO" ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n + 1)); done
case "$1" in ''|*[!0-9]*) exit 0 ;; *) exit "$1" ;; esac
"""

NOBODY = 65534


def as_another_user():
    """What subprocess needs to run a program as a user whom file modes
    bind: root passes every check, so as root the program runs as nobody."""
    return dict(user=NOBODY, group=NOBODY, extra_groups=[]) if os.geteuid() == 0 else {}


def zip_with_modes(entries):
    """A ZIP archive made on Unix of [(name, mode, data)]; a name ending in
    "/" is a folder."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, mode, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2020, 5, 15, 12, 0, 0))
            info.create_system = 3
            kind = stat.S_IFDIR if name.endswith("/") else stat.S_IFREG
            info.external_attr = (kind | mode) << 16 | (0x10 if name.endswith("/") else 0)
            z.writestr(info, data)
    return out.getvalue()


class InstallerCase(unittest.TestCase):
    def setUp(self):
        self.ws = sfxtest.Workspace(ARGS.mksfx, ARGS.stub)
        self.addCleanup(self.ws.close)
        self.record = self.ws.path("record.txt")
        self.temp = self.ws.path("tmp")
        os.makedirs(self.temp)
        self.env = dict(os.environ, RECORD=self.record, TMPDIR=self.temp)

    def tree(self, files):
        root = self.ws.path("tree")
        for name, data in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            if data.startswith(b"#!"):
                os.chmod(path, 0o755)
        return root

    def build(self, name, *options, files=None):
        root = self.tree(files or {"bin/setup": RECORDER, "readme.txt": b"read me\n"})
        out = self.ws.path(name)
        subprocess.run([ARGS.mksfx, "--stub", ARGS.stub, *options, "-o", out, root], check=True,
                       capture_output=True)
        return out

    def run_sfx(self, path, *arguments, answers="", cwd=None, env=None):
        return sfxtest.run_sfx(path, *arguments, answers=answers, cwd=cwd or self.ws.dir, env=env or self.env)

    def recorded(self):
        if not os.path.exists(self.record):
            return None
        lines = sfxtest.read(self.record).decode().splitlines()
        os.remove(self.record)
        return lines


class RunProgramTest(InstallerCase):
    def test_exit_code_is_the_programs(self):
        for code in (0, 3, 255):
            with self.subTest(code=code):
                sfx = self.build("setup%d" % code, "--auto", "--folder", "out", "--run", "bin/setup %d" % code)
                status, err = self.run_sfx(sfx)
                self.assertEqual(status, code, err)
                lines = self.recorded()
                self.assertEqual(lines[0], "cwd=" + self.ws.path("out"))
                self.assertEqual(lines[1], "arg=%d" % code)

    def test_program_starts_after_every_file_is_closed(self):
        # Files are closed on a worker thread; the program is started only
        # when the last of them is closed and has its time. It records the
        # files its parent still holds open under its folder, and each
        # file's size and time.
        checker = (b"#!/bin/sh\n"
                   b"for fd in /proc/$PPID/fd/*; do\n"
                   b"  case \"$(readlink \"$fd\")\" in \"$(pwd)\"/*) echo \"open=$(readlink \"$fd\")\" ;; esac\n"
                   b"done >> \"$RECORD\"\n"
                   b"stat -c 'file=%n %s %Y' data/* >> \"$RECORD\"\n")
        files = {"bin/check": checker}
        files.update({"data/f%02d.txt" % n: b"%d\n" % n * (n + 1) for n in range(40)})
        root = self.tree(files)
        stamp = 1262349000  # 2010-01-01 12:30 UTC, an even second
        for name in files:
            os.utime(os.path.join(root, name), (stamp, stamp))
        sfx = self.ws.path("setup")
        subprocess.run([ARGS.mksfx, "--stub", ARGS.stub, "--auto", "--folder", "out", "--run", "bin/check",
                        "-o", sfx, root], check=True, capture_output=True)
        status, err = self.run_sfx(sfx)
        self.assertEqual(status, 0, err)
        lines = self.recorded()
        self.assertEqual([line for line in lines if line.startswith("open=")], [])
        expected = ["file=data/f%02d.txt %d %d" % (n, len(files["data/f%02d.txt" % n]), stamp) for n in range(40)]
        self.assertEqual([line for line in lines if line.startswith("file=")], expected)

    def test_arguments_pass_through_exactly(self):
        sfx = self.build("setup", "--auto", "--folder", "out", "--run", 'bin/setup "with blank" plain')
        passed = ['two  blanks', 'a "quoted" word', 'back\\slash\\', '', "it's"]
        status, err = self.run_sfx(sfx, "--", *passed)
        self.assertEqual(status, 0, err)
        args = [line[4:] for line in self.recorded() if line.startswith("arg=")]
        self.assertEqual(args, ["with blank", "plain", *passed])

    def test_only_the_unzipped_program_is_started(self):
        # Programs of the same name beside the self-extractor, in the current
        # folder and on the PATH are never the ones started. mksfx refuses
        # to build a self-extractor without its program, so the program's
        # entry is renamed afterwards.
        built = self.build("setup", "--auto", "--folder", "out", "--run", "bin/setup 4")
        sfx = sfxtest.write_executable(built, sfxtest.rename_entry(sfxtest.read(built), b"bin/setup", b"bin/other"))
        decoy = b"#!/bin/sh\necho decoy >> \"$RECORD\"\nexit 9\n"
        for folder in ("bin", "cwd/bin", "path/bin"):
            os.makedirs(self.ws.path(folder), exist_ok=True)
            sfxtest.write_executable(self.ws.path(folder + "/setup"), decoy)
        env = dict(self.env, PATH=self.ws.path("path/bin") + os.pathsep + os.environ["PATH"])
        status, err = self.run_sfx(sfx, cwd=self.ws.path("cwd"), env=env)
        self.assertEqual(status, 1, err)
        self.assertIn("Program to run not found: ", err)
        self.assertIsNone(self.recorded())

    def test_unsafe_program_names(self):
        for command in ("../setup", "/bin/true", "bin/../../setup", "C:setup", "bin\\..\\..\\x"):
            with self.subTest(command=command):
                result = subprocess.run([ARGS.mksfx, "--stub", ARGS.stub, "--run", command, "-o",
                                         self.ws.path("bad"), self.tree({"a.txt": b"a"})],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 2, result.stderr)  # a bad option value
                self.assertIn("--run", result.stderr)
        # A stored command that leaves the folder is refused at run time too.
        sfx = self.build("patched", "--no-crc", "--auto", "--folder", "out", "--run", "aa/setup",
                         files={"aa/setup": RECORDER})
        image = sfxtest.read(sfx)
        at = image.index(b"aa/setup\0")
        sfxtest.write_executable(sfx, image[:at] + b"../setup\0" + image[at + 9:])
        status, err = self.run_sfx(sfx)
        self.assertEqual(status, 1, err)
        self.assertIn("Unsafe file name in Zip file: ../setup", err)
        self.assertIsNone(self.recorded())


class TemporaryFolderTest(InstallerCase):
    def leftovers(self):
        return os.listdir(self.temp)

    def test_folder_lives_while_the_program_runs(self):
        for code in (0, 5):
            with self.subTest(code=code):
                sfx = self.build("temp%d" % code, "--run", "bin/setup %d" % code, "--temp")
                status, err = self.run_sfx(sfx)
                self.assertEqual(status, code, err)
                lines = self.recorded()
                folder = lines[0][4:]
                self.assertEqual(os.path.dirname(folder), self.temp)
                self.assertIn("has=readme.txt", lines)
                self.assertEqual(self.leftovers(), [])

    def test_folder_goes_after_a_failed_run(self):
        noise = os.urandom(2000)  # stored: deflating does not make it smaller
        sfx = self.build("damaged", "--run", "bin/setup", "--temp", files={"bin/setup": RECORDER, "z.bin": noise})
        image = sfxtest.read(sfx)
        sfxtest.write_executable(sfx, sfxtest.flip(image, image.index(noise) + 1000))
        status, err = self.run_sfx(sfx)
        self.assertEqual(status, 1, err)
        self.assertIsNone(self.recorded())
        self.assertEqual(self.leftovers(), [])

    def share_with_another_user(self):
        """Opens the workspace to the user of as_another_user(): it reads
        the self-extractors, and writes the record, the log and $TMPDIR."""
        if not as_another_user():
            return
        os.chmod(self.ws.dir, 0o755)
        os.chown(self.temp, NOBODY, NOBODY)
        shared = self.ws.path("shared")
        os.mkdir(shared)
        os.chown(shared, NOBODY, NOBODY)
        self.record = self.env["RECORD"] = os.path.join(shared, "record.txt")

    def test_read_only_folders_go(self):
        # Folders that the archive leaves read-only or without any bits,
        # with files in them, and a folder the program takes every bit from:
        # the removal gives each its owner's bits back. A link is removed
        # as itself; what it points to is not touched.
        self.share_with_another_user()
        outside = self.ws.path("outside")
        os.makedirs(os.path.join(outside, "kept"))
        with open(os.path.join(outside, "kept", "file.txt"), "w") as f:
            f.write("stays")
        os.chmod(os.path.join(outside, "kept"), 0o555)
        archive = zip_with_modes([
            ("bin/", 0o755, b""), ("bin/list", 0o755, MODE_LISTER),
            ("ro/", 0o555, b""), ("ro/f.txt", 0o444, b"f"), ("ro/inner/", 0o555, b""),
            ("ro/inner/g.txt", 0o644, b"g"), ("none/", 0, b""), ("none/h.txt", 0o600, b"h"),
        ])
        sfx = self.ws.build("modes", archive, "--run", "bin/list", "--temp")
        env = dict(self.env, OUTSIDE=outside)
        result = subprocess.run([sfx, "/log", "run.log"], capture_output=True, text=True, timeout=30,
                                cwd=os.path.dirname(self.record), env=env, **as_another_user())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.recorded(), ["mode=555 ro", "mode=555 ro/inner", "mode=0 none"])
        self.assertEqual(self.leftovers(), [])
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(outside, "kept")).st_mode), 0o555)
        self.assertEqual(sfxtest.read(os.path.join(outside, "kept", "file.txt")), b"stays")

    def test_what_cannot_be_removed_is_said(self):
        # While the program runs, a folder of another owner appears in the
        # temporary folder (root makes it: only another user can make what
        # the self-extractor's user may not remove). It stays, the rest
        # goes; the run says so and a complete run's status becomes 1.
        if os.geteuid() != 0:
            self.skipTest("needs root to make a file the self-extractor's user cannot remove")
        self.share_with_another_user()
        go = self.ws.path("go")
        cases = [  # program's exit code, quiet, status
            (0, False, 1),
            (0, True, 1),
            (3, False, 3),
        ]
        for code, quiet, status in cases:
            with self.subTest(code=code, quiet=quiet):
                sfx = self.build("left%d" % code, "--run", "bin/setup %d" % code, "--temp",
                                 files={"bin/setup": WAITER, "readme.txt": b"read me\n"})
                os.chmod(sfx, 0o755)
                log = os.path.join(os.path.dirname(self.record), "left.log")
                switches = ["/quiet"] if quiet else []
                program = subprocess.Popen([sfx, *switches, "/log", log], stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, text=True, env=dict(self.env, GO=go),
                                           **as_another_user())
                deadline = time.monotonic() + 30
                while not os.path.exists(self.record) and time.monotonic() < deadline:
                    time.sleep(0.05)
                folder = self.recorded()[0][4:]
                os.makedirs(os.path.join(folder, "root's", "inner"))
                open(go, "w").close()
                _, err = program.communicate(timeout=30)
                os.remove(go)
                self.assertEqual(program.returncode, status, err)
                said = "Files that could not be removed were left in the temporary folder %s." % folder
                self.assertEqual(err if quiet else err.splitlines()[-1], "" if quiet else sfxtest.CAPTION + ": " + said)
                self.assertEqual(sfxtest.read(log).decode().splitlines()[-1], said)
                os.remove(log)
                self.assertEqual(sfxtest.snapshot(folder), {"root's": None, "root's/inner": None})
                subprocess.run(["rm", "-rf", folder], check=True)

    def test_folder_is_named_by_64_random_bits(self):
        sfx = self.build("named", "--run", "bin/setup", "--temp", files={"bin/setup": WAITER})
        go = self.ws.path("go")
        program = subprocess.Popen([sfx], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   env=dict(self.env, GO=go))
        deadline = time.monotonic() + 30
        while not os.path.exists(self.record) and time.monotonic() < deadline:
            time.sleep(0.05)
        folder = self.recorded()[0][4:]
        mode = os.stat(folder).st_mode
        open(go, "w").close()
        _, err = program.communicate(timeout=30)
        self.assertEqual(program.returncode, 0, err)
        self.assertEqual(os.path.dirname(folder), self.temp)
        self.assertRegex(os.path.basename(folder), r"^arcova-[0-9a-f]{16}$")
        self.assertEqual(stat.S_IMODE(mode), 0o700)

    def test_two_at_once_get_different_folders(self):
        sfx = self.build("twice", "--run", "bin/setup", "--temp")
        env = dict(self.env, PAUSE="0.5")
        results = []
        threads = [threading.Thread(target=lambda: results.append(self.run_sfx(sfx, env=env))) for _ in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual([status for status, _ in results], [0, 0], results)
        folders = {line for line in self.recorded() if line.startswith("cwd=")}
        self.assertEqual(len(folders), 2, folders)
        self.assertEqual(self.leftovers(), [])

    def test_a_check_makes_no_folder_and_runs_nothing(self):
        sfx = self.build("check", "--run", "bin/setup", "--temp")
        listing = subprocess.run([ARGS.mksfx, "--list", sfx], capture_output=True, text=True, check=True).stdout
        self.assertIn('Run:      "bin/setup"', listing)
        self.assertIn("(run, temp)", listing)
        subprocess.run([ARGS.mksfx, "--verify", sfx], capture_output=True, check=True)
        status, err = self.run_sfx(sfx, "/test")
        self.assertEqual(status, 0, err)
        self.assertIsNone(self.recorded())
        self.assertEqual(self.leftovers(), [])


class UnattendedSwitchesTest(InstallerCase):
    def test_quiet_runs_say_nothing_and_exit_honestly(self):
        good = self.build("good", "--folder", "out")
        status, err = self.run_sfx(good, "/quiet")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(sfxtest.read(self.ws.path("out/readme.txt")), b"read me\n")

        # An existing file is kept: the answer that loses nothing.
        with open(self.ws.path("out/readme.txt"), "wb") as f:
            f.write(b"mine")
        log = self.ws.path("run.log")
        status, err = self.run_sfx(good, "/quiet", "/log", log)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(sfxtest.read(self.ws.path("out/readme.txt")), b"mine")
        lines = sfxtest.read(log).decode().splitlines()
        question = lines.index("File %s already exists.  Overwrite file?" % self.ws.path("out/readme.txt"))
        self.assertEqual(lines[question + 1], "  answer: No")
        self.assertEqual(lines[-1], "0 file(s) unzipped successfully")

        noise = os.urandom(2000)
        image = sfxtest.read(self.build("noisy", files={"z.bin": noise}))
        damaged = sfxtest.write_executable(self.ws.path("damaged"), sfxtest.flip(image, image.index(noise) + 10))
        status, err = self.run_sfx(damaged, "/quiet", "/auto", "out2")
        self.assertEqual((status, err), (1, ""))

        secret = self.ws.write("password.txt", b"secret\n")
        locked = self.build("locked", "--folder", "out3", "--password-file", secret)
        status, err = self.run_sfx(locked, "/quiet", "/log", log)
        self.assertEqual((status, err), (1, ""))
        self.assertIn("No password specified", sfxtest.read(log).decode().splitlines()[-1])

    def test_overwrite_replaces_without_asking(self):
        sfx = self.build("over", "--folder", "out")
        log = self.ws.path("over.log")
        for switches in (["/quiet"], ["/auto"], ["/auto", "out"]):
            with self.subTest(switches=switches):
                os.makedirs(self.ws.path("out"), exist_ok=True)
                with open(self.ws.path("out/readme.txt"), "wb") as f:
                    f.write(b"old")
                status, err = self.run_sfx(sfx, *switches, "/overwrite", "/log", log)
                self.assertEqual(status, 0, err)
                self.assertNotIn("Overwrite", err)
                self.assertEqual(sfxtest.read(self.ws.path("out/readme.txt")), b"read me\n")
                self.assertNotIn("Overwrite", sfxtest.read(log).decode())
                os.remove(log)
        # Without it the question is asked.
        with open(self.ws.path("out/readme.txt"), "wb") as f:
            f.write(b"old")
        status, err = self.run_sfx(sfx, "/auto", answers="n\n" * 2)
        self.assertIn("Overwrite file?", err)
        self.assertEqual(sfxtest.read(self.ws.path("out/readme.txt")), b"old")

    def test_default_folder_is_tmpdir(self):
        # Without TMP or TEMP, the user's temporary folder of Linux.
        sfx = self.build("plain")
        env = {k: v for k, v in self.env.items() if k not in ("TMP", "TEMP")}
        status, err = self.run_sfx(sfx, "/quiet", env=env)
        self.assertEqual(status, 0, err)
        self.assertEqual(sfxtest.read(os.path.join(self.temp, "readme.txt")), b"read me\n")

    def test_log_has_a_line_per_file_question_and_error(self):
        sfx = self.build("logged", "--folder", "out")
        log = self.ws.path("logs/run.log")
        os.makedirs(os.path.dirname(log))
        with open(log, "w") as f:
            f.write("earlier run\n")
        status, err = self.run_sfx(sfx, "/auto", "/log", "logs/run.log")
        self.assertEqual(status, 0, err)
        out = self.ws.path("out")
        self.assertEqual(sfxtest.read(log).decode().splitlines(), [
            "earlier run",
            "Unzipping %s/bin/setup" % out,
            "Unzipping %s/readme.txt" % out,
            "2 file(s) unzipped successfully",
        ])
        status, err = self.run_sfx(sfx, "/log", self.ws.path("no such folder/x.log"))
        self.assertEqual(status, 1, err)
        self.assertIn("Can't create output file", err)

    def test_a_log_that_cannot_be_written_fails_the_run(self):
        # The files are unzipped all the same; the end says what happened
        # to the log, and only the status tells in a quiet run.
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        full = "Arcova Self-Extractor: Error writing to /dev/full.  Possible cause: disk full."
        missing = "Arcova Self-Extractor: Can't create output file: none/x.log"
        sfx = self.build("logged", "--folder", "out")
        cases = [  # arguments, status, last line of standard error, unzipped
            (["/auto", "/log", "/dev/full"], 1, full, True),
            (["/quiet", "/log", "/dev/full"], 1, None, True),
            (["-info", "/log", "/dev/full"], 1, full, False),
            (["/quiet", "/log", "none/x.log"], 1, None, False),
            (["/auto", "/log", "none/x.log"], 1, missing, False),
        ]
        for arguments, status, said, unzipped in cases:
            with self.subTest(arguments=arguments):
                code, err = self.run_sfx(sfx, *arguments)
                self.assertEqual(code, status, err)
                self.assertEqual(err.splitlines()[-1] if said else err, said or "")
                self.assertEqual(os.path.exists(self.ws.path("out/readme.txt")), unzipped)
                if unzipped:
                    os.remove(self.ws.path("out/readme.txt"))

    def test_test_finds_a_flipped_byte_and_writes_nothing(self):
        noise = os.urandom(3000)
        sfx = self.build("tested", "--folder", "out", files={"data.bin": noise})
        status, err = self.run_sfx(sfx, "/test")
        self.assertEqual(status, 0, err)
        self.assertIn("1 file(s) tested, no errors found", err)
        image = sfxtest.read(sfx)
        bad = sfxtest.write_executable(self.ws.path("bad"), sfxtest.flip(image, image.index(noise) + 1500))
        status, err = self.run_sfx(bad, "/test")
        self.assertEqual(status, 1, err)
        self.assertIn("Bad CRC", err)
        self.assertFalse(os.path.exists(self.ws.path("out")))

    def test_list_help_and_version(self):
        sfx = self.build("listed", files={"a/b.txt": b"x" * 100, "c.bin": b""})
        result = subprocess.run([sfx, "/list"], capture_output=True, text=True, env=self.env)
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = [line.split() for line in result.stdout.splitlines()]
        self.assertEqual([(row[0], row[3], row[4]) for row in rows],
                         [("0", "Stored", "a/"), ("100", "Deflated", "a/b.txt"), ("0", "Stored", "c.bin")])
        for switch in ("/?", "-h", "--help"):
            result = subprocess.run([sfx, switch], capture_output=True, text=True)
            self.assertEqual(result.returncode, 0)
            # A line per switch, the descriptions in one column.
            rows = result.stdout.splitlines()[2:]
            self.assertIn("/?, -h, --help", [row[:16].strip() for row in rows])
            self.assertEqual(len(rows), 12, result.stdout)
            for row in rows:
                self.assertRegex(row, r"^[-/].{13}  [a-z]", result.stdout)
        result = subprocess.run([sfx, "--version"], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout), (0, "Arcova Self-Extractor 1.0\n"))


if __name__ == "__main__":
    sfxtest.run_tests()
