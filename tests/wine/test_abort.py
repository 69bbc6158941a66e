"""The busy loop of the Windows self-extractor under Wine: during a run, a
click or a key press aimed at the dialog asks "Abort unzip operation?";
No goes on, Yes ends the run and removes the file being written: a file it
was to replace stays as it was.

To be deterministic, each click is queued while the program waits at a
question (the overwrite question, then the abort question itself): the
driver freezes the program's thread, posts the answer and then the click,
and thaws it; the program takes the answer first, goes on, and finds the
click at its next look at the queue, after one more piece written.  The
file holds then what was written before the question, and after Yes it
stays so.

The loop looks at the queue only every few tens of milliseconds, since it is
called once a piece and once a file; a key pressed well into a run of many
small files must still bring up the question at once."""

import os
import random
import time
import unittest

import sfxdialog
import sfxtest
from sfxdialog import ABORT_QUESTION, ABORTED, CLOSE, SUCCESS

BIG = os.urandom(4 * 1024 * 1024)
FILES = {"big.bin": BIG, "after.txt": b"written after big.bin\n"}

_random = random.Random(5)
MANY = {"many/%05d.txt" % n: bytes(_random.getrandbits(8) for _ in range(200)) for n in range(3000)}
# From the key press to the question on the screen, at most. Generous for a
# busy machine: the loop itself adds at most its look interval to a file.
ANSWER_SECONDS = 1.5


def temporary_files(folder):
    """The files beside the old ones that a replacement writes to."""
    return [name for name in os.listdir(folder) if name.startswith("~sfx") and name.endswith(".tmp")]


def setUpModule():
    sfxdialog.open_session()


def tearDownModule():
    sfxdialog.close_session()


class AbortTest(sfxdialog.DialogTest):
    def test_abort_question(self):
        sfx = self.ws.build("slow.exe", sfxtest.make_zip(FILES))
        cases = [  # what reaches the dialog, the answers in turn ("RETURN": Enter)
            (["mouse-click", "Close"], ["No"]),
            (["mouse-click", "@caption"], ["Yes"]),
            (["key", "--to", "#106", "SPACE"], ["No", "Yes"]),
            (["mouse-click", "@client"], ["RETURN"]),
        ]
        for n, (user, answers) in enumerate(cases):
            with self.subTest(user=user, answers=answers):
                out = self.ws.path("out%d" % n)
                os.makedirs(out)
                with open(os.path.join(out, "big.bin"), "wb") as f:
                    f.write(b"old")
                program, dialog = self.open_dialog(sfx, folder=out)
                self.step("mouse-click", "Unzip", "wait", "--text", "already exists")
                self.step("freeze", "click", "Yes", "use", dialog.hwnd, *user, "thaw")
                written = 0
                for k, answer in enumerate(answers):
                    question = self.step("wait", "--caption", sfxdialog.CAPTION,
                                         "--text", ABORT_QUESTION, "dump")
                    self.assertEqual(question.message_text, ABORT_QUESTION)
                    self.assertEqual(question.buttons, ["Yes", "No"])
                    self.assertIn("default", question.control(7)["state"])  # No
                    # Stopped in the middle of the file, further on each time.
                    temporary = temporary_files(out)
                    self.assertEqual(len(temporary), 1, os.listdir(out))
                    self.assertEqual(sfxtest.read(os.path.join(out, "big.bin")), b"old")
                    size = os.path.getsize(os.path.join(out, temporary[0]))
                    self.assertTrue(written < size < len(BIG), (written, size))
                    written = size
                    press = ["key", "RETURN"] if answer == "RETURN" else ["click", answer]
                    more = ["use", dialog.hwnd, *user] if k + 1 < len(answers) else []
                    self.step("freeze", *press, *more, "thaw", "use", question.hwnd, "wait-gone")

                big = os.path.join(out, "big.bin")
                if answers[-1] == "Yes":
                    self.assert_ends(program, dialog, sfxdialog.CANCELLED)
                    self.assertEqual(sfxtest.read(big), b"old")
                    self.assertEqual(os.listdir(out), ["big.bin"])
                    self.assertEqual(self.statuses()[-1], ABORTED)
                    self.assertEqual(self.shown()[-1], ABORT_QUESTION)
                else:
                    self.assertEqual(self.answer("OK").message_text, SUCCESS % len(FILES))
                    self.assertEqual(sfxtest.read(big), BIG)
                    self.assertEqual(temporary_files(out), [])
                    # The click on Close was lost: the dialog is still there.
                    self.assert_ready(self.dialog_state(dialog), CLOSE)
                    self.step("mouse-click", "Close")
                    self.assert_ends(program, dialog, sfxdialog.COMPLETE)

    def test_key_well_into_a_run(self):
        sfx = self.ws.build("many.exe", sfxtest.make_zip(MANY))
        out = self.ws.path("out")
        many = os.path.join(out, "many")
        os.makedirs(out)
        program, dialog = self.open_dialog(sfx, folder=out)

        def written():
            return sorted(os.listdir(many)) if os.path.isdir(many) else []

        started = time.monotonic()
        self.step("mouse-click", "Unzip")
        while len(written()) < 100:
            self.assertLess(time.monotonic() - started, 30, "the run did not get going")
            time.sleep(0.005)
        pressed = time.monotonic()
        self.step("use", dialog.hwnd, "key", "ESCAPE")
        question = self.step("wait", "--caption", sfxdialog.CAPTION, "--text", ABORT_QUESTION, "dump")
        answered = time.monotonic() - pressed
        names = written()
        self.assertLess(len(names), len(MANY), "the run ended before the question")
        self.assertLess(answered, ANSWER_SECONDS)
        self.step("freeze", "click", "Yes", "thaw", "use", question.hwnd, "wait-gone")
        self.assert_ends(program, dialog, sfxdialog.CANCELLED)
        self.assertEqual(self.statuses()[-1], ABORTED)
        # Each file left is whole: the question comes after a file's last
        # write, and the file it interrupted is removed.
        left = written()
        self.assertIn(len(names) - len(left), (0, 1))
        for name in left:
            self.assertEqual(sfxtest.read(os.path.join(many, name)), MANY["many/" + name], name)


if __name__ == "__main__":
    unittest.main(argv=sfxdialog.parse_args())
