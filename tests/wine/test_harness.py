"""The Wine harness and uidriver.exe on their own, against boxdemo.exe: a
program that shows one message box and exits with the id of the button
pressed.  A failure here is the harness's, not the self-extractor's."""

import unittest

import winetest
from winetest import CAPTION

ARGS = None
WINE = None


def setUpModule():
    global WINE
    WINE = winetest.WineSession(ARGS.work, ARGS.driver).__enter__()


def tearDownModule():
    WINE.close()


class HarnessTest(unittest.TestCase):
    def show(self, buttons, text):
        box = WINE.start(ARGS.boxdemo, buttons, text)
        self.addCleanup(box.kill)
        return box

    def test_buttons_and_answers(self):
        cases = [  # button set, button to click, buttons shown, exit code (button id)
            ("ok", "OK", ["OK"], 1),
            ("okcancel", "cancel", ["OK", "Cancel"], 2),
            ("okcancel", "#1", ["OK", "Cancel"], 1),
            ("yesno", "&Yes", ["Yes", "No"], 6),
            ("yesno", "no", ["Yes", "No"], 7),
            ("yesnocancel", "Cancel", ["Yes", "No", "Cancel"], 2),
        ]
        for buttons, click, shown, code in cases:
            with self.subTest(buttons=buttons, click=click):
                box = self.show(buttons, "Pick one")
                seen = WINE.drive("wait", "--caption", CAPTION, "--class", "#32770",
                                  "dump", "click", click, "wait-gone")
                self.assertEqual(seen.caption, CAPTION)
                self.assertEqual(seen.message_text, "Pick one")
                self.assertEqual(seen.buttons, shown)
                self.assertEqual(box.wait(), code)

    def test_input_as_a_user_gives_it(self):
        cases = [  # button set, driver steps after "wait", exit code (button id)
            ("yesno", ["mouse-click", "No"], 7),
            ("yesno", ["key", "RETURN"], 6),  # the default button
            ("okcancel", ["key", "ESCAPE"], 2),
            ("yesnocancel", ["key", "--to", "Cancel", "SPACE"], 2),
            # Frozen, the box takes both commands in the order they came.
            ("yesno", ["freeze", "click", "No", "click", "Yes", "thaw"], 7),
        ]
        for buttons, steps, code in cases:
            with self.subTest(buttons=buttons, steps=steps):
                box = self.show(buttons, "Input")
                WINE.drive("wait", "--caption", CAPTION, *steps, "wait-gone")
                self.assertEqual(box.wait(), code)

    def test_text_comes_back_unchanged(self):
        # Blanks, line breaks, a tab, a backslash, '=' and a non-ASCII letter
        # all pass the driver's escaping and the ANSI code page.
        text = "first line\nsecond\tline \\ a=b caf\u00e9"
        box = self.show("ok", text)
        seen = WINE.drive("wait", "--text", "caf\u00e9", "dump", "click", "ok", "wait-gone")
        self.assertEqual(seen.message_text, text)
        self.assertEqual(box.wait(), 1)

    def test_session_reports_failures_and_goes_on(self):
        box = self.show("yesno", "Session")
        driver = WINE.session()
        self.addCleanup(driver.close)
        self.assertTrue(driver.step("wait", "--caption", CAPTION).ok)
        missing = driver.step("click", "Cancel")
        self.assertFalse(missing.ok)
        self.assertIn('no button "Cancel"', missing.errors[0]["message"])
        self.assertEqual(driver.step("dump").buttons, ["Yes", "No"])
        self.assertTrue(driver.step("click", "No", "wait-gone").ok)
        self.assertEqual(box.wait(), 7)

    def test_wait_that_times_out_lists_the_windows_open(self):
        box = self.show("ok", "Not this one")
        WINE.drive("wait", "--caption", CAPTION)
        seen = WINE.drive("wait", "--caption", "Another title", "--timeout", "300", check=False)
        self.assertFalse(seen.ok)
        self.assertIn(CAPTION, [window["caption"] for window in seen.seen])
        WINE.drive("wait", "click", "OK", "wait-gone")
        self.assertEqual(box.wait(), 1)


if __name__ == "__main__":
    ARGS, rest = winetest.parse_args("--boxdemo")
    unittest.main(argv=rest)
