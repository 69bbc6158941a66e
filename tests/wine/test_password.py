"""The password dialog of the Windows self-extractor under Wine: an archive
encrypted by Info-ZIP's zip asks for the password when Unzip is pressed;
the right one unzips, a wrong one ends the run, Cancel keeps the dialog."""

import os
import unittest

import sfxdialog
import sfxtest
from sfxdialog import ABORTED, CLOSE, PASSWORD_CAPTION, STATUS, SUCCESS

FILES = {"plan.txt": b"The plan, in full.\n" * 50, "keys/list.txt": b"one two three\n" * 20}
PROMPT = "This self-extracting Zip file is password protected.\n\nPlease type the &password:"
PASSWORD_BOX, PROMPT_TEXT = 402, 401
ES_PASSWORD = 0x20


def setUpModule():
    sfxdialog.open_session()


def tearDownModule():
    sfxdialog.close_session()


class PasswordTest(sfxdialog.DialogTest):
    def test_password_answers(self):
        source = sfxdialog.make_tree(self.ws.path("src"), FILES)
        archive = sfxdialog.info_zip(source, self.ws.path("secret.zip"), "-P", "open sesame")
        sfx = self.ws.build("secret.exe", sfxtest.read(archive))
        expected = sfxdialog.unzipped(archive, self.ws.path("by-unzip"), "-P", "open sesame")
        cases = [  # typed password (None: none), button, message box shown, how it ends, exit status
            ("open sesame", "OK", SUCCESS % len(FILES), "unzipped", sfxdialog.COMPLETE),
            ("open sesamE", "OK", "Incorrect password specified", "aborted", sfxdialog.FAILED),
            (None, "Cancel", None, "ready", sfxdialog.CANCELLED),
            ("", "OK", None, "still asking", sfxdialog.CANCELLED),
        ]
        for n, (password, button, message, end, status) in enumerate(cases):
            with self.subTest(password=password, button=button):
                out = self.ws.path("out%d" % n)
                program, dialog = self.open_dialog(sfx, folder=out)
                self.step("mouse-click", "Unzip")
                asked = self.step("wait", "--caption", PASSWORD_CAPTION, "dump")
                if n == 0:
                    self.screenshot("password_dialog.png", asked.window_rect)
                self.assertEqual(asked.text_of(PROMPT_TEXT), PROMPT)
                self.assertIn("focused", asked.control(PASSWORD_BOX)["state"])
                self.assertTrue(asked.control(PASSWORD_BOX)["style"] & ES_PASSWORD)
                self.assertEqual(asked.buttons, ["OK", "Cancel"])
                if password is not None:
                    self.step("set-text", "#%d" % PASSWORD_BOX, password)
                # An empty password keeps the dialog open: a Cancel queued
                # behind the OK still finds it.
                self.step("click", button, *(["click", "Cancel"] if end == "still asking" else []),
                          "wait-gone")
                if message:
                    self.assertEqual(self.answer("OK").message_text, message)
                if end in ("ready", "still asking"):
                    self.assert_ready(self.dialog_state(dialog), CLOSE)
                    self.assertEqual(self.dialog_state(dialog).text_of(STATUS), "")
                    self.step("mouse-click", "Close")
                if end == "unzipped":
                    self.assertEqual(sfxdialog.files_under(out), expected)
                    self.step("use", dialog.hwnd, "mouse-click", "Close")
                elif end != "aborted":
                    self.assertEqual(sfxdialog.files_under(out), {})
                self.assert_ends(program, dialog, status)
                if end == "aborted":
                    # The abort removes the file it had begun only after its
                    # message is answered: what it leaves is seen once the
                    # program has ended.
                    self.assertEqual(sfxdialog.files_under(out), {})
                self.assertEqual(self.shown(), [message] if message else [])
                self.assertEqual(self.statuses()[-1:] == [ABORTED], end == "aborted")

    def test_unattended_run_still_asks(self):
        source = sfxdialog.make_tree(self.ws.path("src"), FILES)
        archive = sfxdialog.info_zip(source, self.ws.path("secret.zip"), "-P", "pw")
        sfx = self.ws.build("auto.exe", sfxtest.read(archive))
        out = self.ws.path("out")
        program = self.start(sfx, "/auto", sfxdialog.windows_path(out))
        self.step("wait", "--caption", PASSWORD_CAPTION, "watch", "set-text", "#%d" % PASSWORD_BOX,
                  "pw", "click", "OK")
        self.assertEqual(program.wait(), 0)
        self.assertEqual(sfxdialog.files_under(out),
                         sfxdialog.unzipped(archive, self.ws.path("by-unzip"), "-P", "pw"))
        self.assertEqual(self.shown(), [])
        self.assertEqual(self.statuses()[-1], SUCCESS % len(FILES))

    def test_aes_entries(self):
        # AES entries of every strength among a traditional one, 7-Zip's
        # archive, and bsdtar's, whose password is hashed as UTF-8; a changed byte
        # ends the run naming the file and leaves nothing under its name.
        data = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "aes")
        with open(os.path.join(data, "plain.txt"), "rb") as f:
            plain = f.read()
        with open(os.path.join(data, "bsdtar_aes128_utf8.zip"), "rb") as f:
            bsdtar = f.read()
        with open(os.path.join(data, "7z_aes256_ascii.zip"), "rb") as f:
            sevenzip = f.read()
        big = bytes(range(256)) * 300
        mixed = sfxtest.raw_zip([dict(name="a.txt", data=FILES["plan.txt"], aes=3, aes_password="pw"),
                                 dict(name="b.bin", data=big, method=0, aes=1, aes_version=1, aes_password="pw"),
                                 dict(name="c.txt", data=b"c" * 99, aes=2, aes_password="pw"),
                                 dict(name="d.txt", data=b"zipcrypto", password="pw")])
        changed = bytearray(mixed)
        changed[sfxtest.zip_layout(mixed)["entries"][0]["data_at"] + 30] ^= 1
        cases = [  # archive, password, files unzipped, message, exit status
            (mixed, "pw", {"a.txt": FILES["plan.txt"], "b.bin": big, "c.txt": b"c" * 99, "d.txt": b"zipcrypto"},
             None, sfxdialog.COMPLETE),
            (bsdtar, "p\u00e4ssw\u00f6rd", {"plain.txt": plain}, None, sfxdialog.COMPLETE),
            (sevenzip, "PASSWORD", {"plain.txt": plain}, None, sfxdialog.COMPLETE),
            (bytes(changed), "pw", {}, "a.txt does not match its authentication code", sfxdialog.FAILED),
        ]
        for n, (archive, password, files, message, status) in enumerate(cases):
            with self.subTest(n=n):
                sfx = self.ws.build("aes%d.exe" % n, archive)
                out = self.ws.path("aes-out%d" % n)
                program = self.start(sfx, "/auto", sfxdialog.windows_path(out))
                self.step("wait", "--caption", PASSWORD_CAPTION, "watch", "set-text", "#%d" % PASSWORD_BOX,
                          password, "click", "OK")
                if message:
                    self.assertIn(message, self.answer("OK").message_text)
                self.assertEqual(program.wait(), status)
                got = {name.replace(os.sep, "/"): content for name, (content, _) in sfxdialog.files_under(out).items()}
                self.assertEqual(got, files)


if __name__ == "__main__":
    unittest.main(argv=sfxdialog.parse_args())
