"""A self-extractor with a licence, on the console: the text shown on a
terminal and the question answered there, /accept and --accept for runs
that nobody answers, the refusal without a terminal, and the stub's own
check of the licence block."""

import os
import shutil
import struct
import unittest

import sfxtest
from test_console_native import terminal_session

ARGS = None
LICENCE = "Licence Agreement\n\t1. 許可証 — use it kindly.\nLast line\n"
QUESTION = "Do you accept the licence agreement above?"
UNANSWERED = ("The licence must be accepted, and nobody can be asked in this run: "
              "add /accept to accept it.")
FILES = {"a.txt": b"alpha\n", "sub/b.txt": b"beta\n"}


class LicenceCase(unittest.TestCase):
    def setUp(self):
        self.ws = sfxtest.Workspace(ARGS.mksfx, ARGS.stub)
        self.addCleanup(self.ws.close)
        self.shell = self.ws.path("shell")
        os.makedirs(self.shell)
        self.env = dict(os.environ, TMP=self.ws.path("default"))

    def setup_of(self, *options, licence=LICENCE.encode()):
        options = list(options)
        if licence is not None:
            options += ["--license", self.ws.write("licence.txt", licence)]
        return self.ws.build("setup", sfxtest.make_zip(FILES), *options)

    def out(self):
        return os.path.join(self.shell, "out")


class OnATerminal(LicenceCase):
    def test_answers(self):
        setup = self.setup_of()
        for answer, status in [("y\n", 0), ("YES\n", 0), ("n\n", 2), ("\n", 2)]:
            with self.subTest(answer=answer):
                typed = [(QUESTION, answer)] + ([("Unzip to Folder: [", "out\n")] if status == 0 else [])
                code, shown = terminal_session([setup], typed, self.shell, self.env)
                self.assertEqual(code, status, shown)
                # The text as it is (its CR LF line ends the terminal's),
                # before the question, which says No is the default.
                self.assertTrue(shown.startswith(LICENCE), shown)
                self.assertIn(sfxtest.CAPTION + ": " + QUESTION + "\n", shown)
                self.assertLess(shown.index("Last line"), shown.index(QUESTION))
                if status == 0:
                    self.assertEqual(sfxtest.snapshot(self.out()), dict(FILES, sub=None))
                    shutil.rmtree(self.out())
                else:
                    self.assertFalse(os.path.exists(self.out()))
                    self.assertNotIn("Unzip to Folder", shown)

    def test_start_up_message_comes_first(self):
        setup = self.setup_of("--message", "Welcome", "--ask-first")
        code, shown = terminal_session([setup], [("Welcome", "y\n"), (QUESTION, "n\n")], self.shell, self.env)
        self.assertEqual(code, 2, shown)
        self.assertLess(shown.index("Welcome"), shown.index("Licence Agreement"))

    def test_controls_are_not_passed_to_the_terminal(self):
        # The builder refuses them; a licence block written otherwise is
        # shown with "?" in their place.
        setup = self.setup_of("--no-crc", licence=b"Clear #[2J screen\n")
        image = sfxtest.read(setup).replace(b"Clear #[2J", b"Clear \x1b[2J")
        sfxtest.write_executable(setup, image)
        code, shown = terminal_session([setup], [(QUESTION, "n\n")], self.shell, self.env)
        self.assertEqual(code, 2, shown)
        self.assertIn("Clear ?[2J screen\n", shown)


class Unattended(LicenceCase):
    def test_accept_switches(self):
        setup = self.setup_of()
        for switch in ["--accept", "/accept", "-ACCEPT", "/Accept"]:
            with self.subTest(switch=switch):
                code, err = sfxtest.run_sfx(setup, "/auto", "out", switch, cwd=self.shell, env=self.env)
                self.assertEqual(code, 0, err)
                self.assertNotIn("Licence Agreement", err)
                self.assertEqual(sfxtest.snapshot(self.out()), dict(FILES, sub=None))
                shutil.rmtree(self.out())

    def test_nobody_to_ask(self):
        setup = self.setup_of("--auto")
        log = os.path.join(self.shell, "run.log")
        cases = [  # arguments: each fails with status 1, says why and writes nothing
            [],                        # answers piped in: no terminal
            ["/auto", "out"],
            ["/quiet", "/auto", "out", "/log", "run.log"],
        ]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                code, err = sfxtest.run_sfx(setup, *arguments, answers="y\n", cwd=self.shell, env=self.env)
                self.assertEqual(code, 1, err)
                self.assertFalse(os.path.exists(self.out()))
                self.assertNotIn("Licence Agreement", err)
                if "/quiet" in arguments:
                    self.assertEqual(err, "")
                    self.assertIn(UNANSWERED, sfxtest.read(log).decode())
                else:
                    self.assertEqual(sfxtest.last_box(err), UNANSWERED)

    def test_what_needs_no_licence(self):
        with_licence = self.setup_of()
        code, err = sfxtest.run_sfx(with_licence, "/test", cwd=self.shell, env=self.env)
        self.assertEqual(code, 0, err)
        code, err = sfxtest.run_sfx(with_licence, "/list", cwd=self.shell, env=self.env)
        self.assertEqual(code, 0, err)
        without = self.setup_of(licence=None)
        code, err = sfxtest.run_sfx(without, "/auto", "out", "/accept", cwd=self.shell, env=self.env)
        self.assertEqual(code, 0, err)
        self.assertEqual(sfxtest.snapshot(self.out()), dict(FILES, sub=None))


class LicenceBlockCheck(LicenceCase):
    def test_bad_lengths_are_refused_at_start_up(self):
        # Without a stub CRC start-up's own check of the length is what stops
        # these; with one, the CRC does first.
        for crc in [False, True]:
            for length in [0, 65537, 0xFFFFFFFF, 200000]:
                with self.subTest(length=length, crc=crc):
                    setup = self.setup_of(*([] if crc else ["--no-crc"]))
                    image = bytearray(sfxtest.read(setup))
                    at = sfxtest.record_fields(image)["archive"] - 4
                    image[at:at + 4] = struct.pack("<I", length)
                    sfxtest.write_executable(setup, bytes(image))
                    code, err = sfxtest.run_sfx(setup, "/auto", "out", "/accept", cwd=self.shell, env=self.env)
                    self.assertEqual(code, 1, err)
                    self.assertEqual(sfxtest.last_box(err), sfxtest.HEADER_CORRUPT)
                    self.assertFalse(os.path.exists(self.out()))


if __name__ == "__main__":
    sfxtest.run_tests()
