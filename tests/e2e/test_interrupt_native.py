"""Ctrl-C during a run of the native self-extractor is the abort question:
Yes stops the run and leaves the partial file; No lets the run go on."""

import os
import signal
import subprocess
import unittest

import sfxtest

ARGS = None
BIG = 24 << 20  # enough output that the run is still writing when it is asked


class InterruptTest(unittest.TestCase):
    def setUp(self):
        self.ws = sfxtest.Workspace(ARGS.mksfx, ARGS.stub)
        self.addCleanup(self.ws.close)
        archive = sfxtest.make_zip({"1-first.bin": b"\0" * BIG, "2-second.bin": b"\1" * BIG,
                                    "3-third.txt": b"third\n"})
        self.sfx = self.ws.build("sfx", archive)
        self.out = self.ws.path("out")
        os.makedirs(self.out)
        # An existing second file makes the run stop at the overwrite
        # question: the moment to press Ctrl-C, whatever the machine's speed.
        with open(os.path.join(self.out, "2-second.bin"), "wb") as f:
            f.write(b"old")

    def run_interrupted(self, abort_answer):
        process = subprocess.Popen([self.sfx, "/auto", self.out], stdin=subprocess.PIPE,
                                   stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
        seen = b""
        while b"Overwrite file?" not in seen:
            byte = process.stderr.read(1)
            self.assertTrue(byte, "the run ended before the overwrite question: %r" % seen)
            seen += byte
        process.send_signal(signal.SIGINT)
        # Yes to the overwrite question, then the answer to the abort question.
        _, rest = process.communicate(b"y\n" + abort_answer, timeout=60)
        return process.returncode, (seen + rest).decode()

    def test_yes_aborts_and_keeps_the_partial_file(self):
        code, err = self.run_interrupted(b"y\n")
        self.assertIn("Abort unzip operation?\n[Yes/*No]", err)
        self.assertTrue(err.endswith("Unzip Aborted\n"), err)
        self.assertEqual(code, 2)  # cancelled
        self.assertEqual(os.path.getsize(os.path.join(self.out, "1-first.bin")), BIG)
        partial = os.path.getsize(os.path.join(self.out, "2-second.bin"))
        self.assertLess(partial, BIG)
        self.assertFalse(os.path.exists(os.path.join(self.out, "3-third.txt")))

    def test_no_goes_on(self):
        for answer in (b"n\n", b"\n"):
            with self.subTest(answer=answer):
                code, err = self.run_interrupted(answer)
                self.assertIn("Abort unzip operation?", err)
                self.assertTrue(err.endswith("3 file(s) unzipped successfully\n"), err)
                self.assertEqual(code, 0)
                self.assertEqual(sfxtest.read(os.path.join(self.out, "2-second.bin")), b"\1" * BIG)


if __name__ == "__main__":
    sfxtest.run_tests()
