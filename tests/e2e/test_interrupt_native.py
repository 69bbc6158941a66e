"""Ctrl-C during a run of the native self-extractor is the abort question:
Yes stops the run and removes the partial file (a file it was to replace
stays as it was); No lets the run go on."""

import io
import os
import shutil
import signal
import subprocess
import time
import unittest
import zipfile

import sfxtest

ARGS = None
BIG = 24 << 20  # enough output that the run is still writing when it is asked


def read_until(test, process, question, seen=b""):
    """What the run wrote to standard error up to `question` (after `seen`);
    fails the test when the run ends first."""
    while question not in seen:
        byte = process.stderr.read(1)
        test.assertTrue(byte, "the run ended before %r: %r" % (question, seen))
        seen += byte
    return seen


def start_until_overwrite(test, sfx, out, password=None, env=None):
    """Starts `sfx /auto OUT` with questions on its standard input, types
    the password if one is given, and waits for the overwrite question of
    the file put in the way; returns the process and what it wrote so far."""
    process = subprocess.Popen([sfx, "/auto", out], stdin=subprocess.PIPE, stderr=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, env=env)
    test.addCleanup(process.kill)
    if password is not None:
        process.stdin.write(password + b"\n")
        process.stdin.flush()
    return process, read_until(test, process, b"Overwrite file?")


class InterruptTest(unittest.TestCase):
    def setUp(self):
        self.ws = sfxtest.Workspace(ARGS.mksfx, ARGS.stub)
        self.addCleanup(self.ws.close)
        archive = sfxtest.make_zip({"1-first.bin": b"\0" * BIG, "2-second.bin": b"\1" * BIG,
                                    "3-third.bin": b"\2" * BIG})
        self.sfx = self.ws.build("sfx", archive)
        self.out = self.ws.path("out")

    def run_interrupted(self, abort_answer, overwrite_answer=b"y\n"):
        # An existing second file makes the run stop at the overwrite
        # question: the moment to press Ctrl-C, whatever the machine's speed.
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        with open(os.path.join(self.out, "2-second.bin"), "wb") as f:
            f.write(b"old")
        process = subprocess.Popen([self.sfx, "/auto", self.out], stdin=subprocess.PIPE,
                                   stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
        seen = read_until(self, process, b"Overwrite file?")
        process.send_signal(signal.SIGINT)
        # The overwrite question's answer, then the abort question's.
        _, rest = process.communicate(overwrite_answer + abort_answer, timeout=60)
        return process.returncode, (seen + rest).decode()

    def test_yes_aborts_and_removes_the_partial_file(self):
        # Yes to the overwrite question: the abort comes while the second
        # file is being replaced; No: while the third, a new one, is written.
        cases = [("while replacing a file", b"y\n"), ("while writing a new file", b"n\n")]
        for name, overwrite in cases:
            with self.subTest(name):
                code, err = self.run_interrupted(b"y\n", overwrite)
                self.assertIn("Abort unzip operation?\n[Yes/*No]", err)
                self.assertTrue(err.endswith("Unzip Aborted\n"), err)
                self.assertEqual(code, 2)  # cancelled
                self.assertEqual(sorted(os.listdir(self.out)), ["1-first.bin", "2-second.bin"])
                self.assertEqual(os.path.getsize(os.path.join(self.out, "1-first.bin")), BIG)
                self.assertEqual(sfxtest.read(os.path.join(self.out, "2-second.bin")), b"old")

    def test_no_goes_on(self):
        for answer in (b"n\n", b"\n"):
            with self.subTest(answer=answer):
                code, err = self.run_interrupted(answer)
                self.assertIn("Abort unzip operation?", err)
                self.assertTrue(err.endswith("3 file(s) unzipped successfully\n"), err)
                self.assertEqual(code, 0)
                self.assertEqual(sfxtest.read(os.path.join(self.out, "2-second.bin")), b"\1" * BIG)
                self.assertEqual(os.path.getsize(os.path.join(self.out, "3-third.bin")), BIG)


class PendingClosesTest(unittest.TestCase):
    """Finished files are closed on a worker thread: an abort still closes
    every one of them, stamped with its time, and leaves no handle open."""

    def test_abort_closes_what_is_pending(self):
        ws = sfxtest.Workspace(ARGS.mksfx, ARGS.stub)
        self.addCleanup(ws.close)
        small = {"0-small-%d.txt" % n: b"small %d\n" % n * 100 for n in range(5)}
        archive = sfxtest.make_zip(dict(small, **{"1-first.bin": b"\0" * BIG, "2-second.bin": b"\1" * BIG}))
        sfx = ws.build("sfx", archive)
        out = ws.path("out")
        os.makedirs(out)
        with open(os.path.join(out, "2-second.bin"), "wb") as f:
            f.write(b"old")
        env = dict(os.environ, SFX_TEST_LIST_OPEN_FILES="1")
        process, seen = start_until_overwrite(self, sfx, out, env=env)
        process.send_signal(signal.SIGINT)
        # Yes to the overwrite question, then to the abort question.
        _, rest = process.communicate(b"y\ny\n", timeout=60)
        err = (seen + rest).decode()
        self.assertEqual(process.returncode, 2, err)
        self.assertNotIn("open: ", err)
        self.assertEqual(sorted(os.listdir(out)), sorted(small) + ["1-first.bin", "2-second.bin"])
        self.assertEqual(sfxtest.read(os.path.join(out, "2-second.bin")), b"old")
        times = zipfile.ZipFile(io.BytesIO(archive)).infolist()
        for info in times:
            if info.filename in small:
                path = os.path.join(out, info.filename)
                self.assertEqual(sfxtest.read(path), small[info.filename])
                self.assertEqual(time.localtime(os.stat(path).st_mtime)[:6], info.date_time[:5] + (info.date_time[5] // 2 * 2,))


class SealedEntryTest(unittest.TestCase):
    """An AES entry is written under a temporary name until its
    authentication code has been checked: while it is being written, its
    own name does not exist."""

    def test_name_appears_only_when_authentic(self):
        ws = sfxtest.Workspace(ARGS.mksfx, ARGS.stub)
        self.addCleanup(ws.close)
        entries = [dict(name="1-plain.txt", data=b"plain"),
                   dict(name="2-sealed.bin", data=b"\3" * BIG, method=0, aes=3, aes_password="pw")]
        sfx = ws.build("sealed", sfxtest.raw_zip(entries))
        out = ws.path("out")
        os.makedirs(out)
        with open(os.path.join(out, "1-plain.txt"), "wb") as f:
            f.write(b"old")
        process, seen = start_until_overwrite(self, sfx, out, password=b"pw")
        # Ctrl-C, then No to the question: the abort question comes while the
        # sealed entry is being written.
        process.send_signal(signal.SIGINT)
        process.stdin.write(b"n\n")
        process.stdin.flush()
        seen = read_until(self, process, b"Abort unzip operation?", seen)
        names = os.listdir(out)
        self.assertNotIn("2-sealed.bin", names)
        self.assertEqual(len([n for n in names if n.endswith(".tmp")]), 1, names)
        _, rest = process.communicate(b"y\n", timeout=60)
        self.assertEqual(process.returncode, 2, (seen + rest).decode())
        self.assertEqual(os.listdir(out), ["1-plain.txt"])


class KeysAheadAbortTest(unittest.TestCase):
    """Many AES entries, whose keys a second thread derives ahead of the
    walk: Ctrl-C and Yes in the middle end the process at once, as without
    that thread, and what was written stays."""

    def test_abort_in_the_middle_of_many_aes_entries(self):
        ws = sfxtest.Workspace(ARGS.mksfx, ARGS.stub)
        self.addCleanup(ws.close)
        source = ws.path("source")
        files = {"f%03d.txt" % n: b"small file %d\n" % n for n in range(300)}
        files["f150.txt"] = b"\4" * BIG
        sfxtest.write_tree(source, files)
        with open(ws.path("password"), "w") as f:
            f.write("pw\n")
        sfx = ws.path("sfx")
        subprocess.run([ARGS.mksfx, "--stub", ARGS.stub, "--password-file", ws.path("password"), "-o", sfx,
                        source], check=True, capture_output=True)
        out = ws.path("out")
        os.makedirs(out)
        with open(os.path.join(out, "f150.txt"), "wb") as f:
            f.write(b"old")
        process, seen = start_until_overwrite(self, sfx, out, password=b"pw")
        process.send_signal(signal.SIGINT)
        _, rest = process.communicate(b"y\ny\n", timeout=20)
        err = (seen + rest).decode()
        self.assertIn("Abort unzip operation?", err)
        self.assertTrue(err.endswith("Unzip Aborted\n"), err)
        self.assertEqual(process.returncode, 2, err)
        got = {n: sfxtest.read(os.path.join(out, n)) for n in os.listdir(out)}
        expected = {n: d for n, d in files.items() if n < "f150.txt"}
        expected["f150.txt"] = b"old"
        self.assertEqual(got, expected)


if __name__ == "__main__":
    sfxtest.run_tests()
