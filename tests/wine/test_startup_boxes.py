"""Start-up boxes of the Windows self-extractor under Wine: the boxes it
shows before its main dialog, what they say, and what each answer does."""

import os
import shutil
import struct
import subprocess
import unittest

import sfxtest
import winetest
from winetest import CAPTION

FOLDER_BOX = 106  # the main dialog's Unzip-to-folder box
COMPLETE, FAILED, CANCELLED = 0, 1, 2  # exit statuses

ARGS = None
WINE = None
ARCHIVE = sfxtest.make_zip({"a.txt": b"alpha\n" * 100})


def setUpModule():
    global WINE
    WINE = winetest.WineSession(ARGS.work, ARGS.driver).__enter__()


def tearDownModule():
    WINE.close()


class StartupBoxesTest(unittest.TestCase):
    def setUp(self):
        self.ws = sfxtest.Workspace(ARGS.mksfx, ARGS.stub)
        self.addCleanup(self.ws.close)

    def start(self, sfx, *arguments):
        program = WINE.start(sfx, *arguments, cwd=self.ws.dir)
        self.addCleanup(program.kill)
        return program

    def test_info_option_shows_the_text_then_exits(self):
        sfx = self.ws.build("info.exe", ARCHIVE, "--info", "hello")
        out = "Z:" + self.ws.path("out").replace("/", "\\")
        for arguments in (["-info"], ["/auto", "-info"], ["/auto", out, "-info"]):
            with self.subTest(arguments=arguments):
                program = self.start(sfx, *arguments)
                box = WINE.answer("OK")
                self.assertEqual(box.window["class"], "#32770")
                self.assertEqual(box.message_text, "hello")
                self.assertEqual(box.buttons, ["OK"])
                self.assertEqual(program.wait(), 0)
                # Nothing was unzipped, into that folder or anywhere else.
                self.assertEqual(sorted(os.listdir(self.ws.dir)), ["info.exe", "info.exe.zip"])

    def test_startup_message_buttons(self):
        cases = [  # builder options, buttons shown, button pressed, whether the dialog follows
            ([], ["OK"], "OK", True),
            (["--ask-first"], ["Yes", "No"], "No", False),
            (["--ask-first"], ["Yes", "No"], "Yes", True),
            (["--ask-first", "--ok-cancel"], ["OK", "Cancel"], "Cancel", False),
            (["--ask-first", "--ok-cancel", "--title", "Setup of X"], ["OK", "Cancel"], "OK", True),
        ]
        for options, buttons, press, dialog_follows in cases:
            with self.subTest(options=options, press=press):
                sfx = self.ws.build("message.exe", ARCHIVE, "--message", "Ready?", *options)
                program = self.start(sfx)
                caption = "Setup of X" if "--title" in options else CAPTION
                box = WINE.answer(press, caption=caption)
                self.assertEqual(box.message_text, "Ready?")
                self.assertEqual(box.buttons, buttons)
                if dialog_follows:
                    WINE.drive("wait", "--caption", CAPTION + " - message.exe", "click", "Close",
                               "wait-gone")
                # A No, a Cancel, or Close before any run: the user's choice.
                self.assertEqual(program.wait(), CANCELLED)

    def test_texts_in_any_language(self):
        # Texts beyond the ANSI code page are stored in UTF-8 and shown as
        # they are; the title-window option puts the title on the dialog.
        title, message, folder = "セットアップ 😀", "Ελληνικά и русский, 日本語.", "C:\\Программы\\日本"
        sfx = self.ws.build("texts.exe", ARCHIVE, "--message", message, "--title", title,
                            "--title-window", "--folder", folder)
        program = self.start(sfx)
        box = WINE.answer("OK", caption=title)
        self.assertEqual(box.message_text, message)
        dialog = WINE.drive("wait", "--caption", title, "dump")
        self.assertEqual(dialog.control(FOLDER_BOX)["text"], folder)
        WINE.drive("use", dialog.hwnd, "click", "Close", "wait-gone")
        self.assertEqual(program.wait(), CANCELLED)

    def test_damaged_files_are_refused(self):
        good = sfxtest.read(self.ws.build("good.exe", ARCHIVE, "--info", "intact"))
        loose = sfxtest.read(self.ws.build("loose.exe", ARCHIVE, "--no-crc", "--info", "intact"))
        pe = sfxtest.pe_offsets(good)

        def zero_marker(image):
            at = sfxtest.record_offset(image) + 42
            return image[:at] + b"\0\0" + image[at + 2:]

        def new_checksum(image):
            return image[:pe["pe"] + 88] + struct.pack("<I", 0x1234) + image[pe["pe"] + 92:]

        eocd = sfxtest.record_fields(good)["eocd"]
        # Every check comes before "-info" but the completion marker's, so
        # that case runs without it.
        cases = [  # name, image, message shown (None: starts normally), arguments
            ("stub byte", sfxtest.flip(good, pe["padding"]), sfxtest.HEADER_CORRUPT),
            ("stub byte without CRC", sfxtest.flip(loose, pe["padding"]), None),
            ("section table byte", sfxtest.flip(good, pe["table"] + 1), sfxtest.HEADER_CORRUPT),
            ("PE header byte", sfxtest.flip(good, pe["pe"] + 26), sfxtest.ARCHIVE_DAMAGED),
            ("DOS stub byte", sfxtest.flip(good, 0x50), sfxtest.ARCHIVE_DAMAGED),
            ("new PE checksum", new_checksum(good), None),
            ("cut-off archive", good[:eocd + 2], sfxtest.ARCHIVE_DAMAGED),
            ("no completion marker", zero_marker(loose), sfxtest.INCOMPLETE, []),
        ]
        for name, image, message, *arguments in cases:
            with self.subTest(name):
                sfx = self.ws.write(name.replace(" ", "_") + ".exe", image)
                program = self.start(sfx, *(arguments[0] if arguments else ["-info"]))
                box = WINE.answer("OK")
                self.assertEqual(box.message_text, message or "intact")
                self.assertEqual(box.buttons, ["OK"])
                self.assertEqual(program.wait(), FAILED if message else COMPLETE)

    @unittest.skipUnless(shutil.which("osslsigncode") and shutil.which("openssl"),
                         "osslsigncode and openssl sign the test file")
    def test_code_signing_keeps_the_file_intact(self):
        # Signing rewrites the PE checksum and the certificate-table entry and
        # appends the certificate; the file must still pass every check,
        # while any other change to the headers is still caught.
        # Built with the publisher's resources, whose section lies between
        # the stub and the payload.
        ico = self.ws.write("app.ico", sfxtest.make_ico([(32, 0x3050A0), (16, 0xA05030)]))
        sfx = self.ws.build("tosign.exe", ARCHIVE, "--info", "intact", "--icon", ico, "--admin",
                            "--version-info", "ProductName=Signed Démo", "--version-info", "FileVersion=1.0.2")
        key, cert, signed = (self.ws.path(n) for n in ("key.pem", "cert.pem", "signed.exe"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", cert, "-days", "2", "-subj", "/CN=Arcova test signer"],
                       check=True, capture_output=True)
        subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "Arcova test",
                        "-in", sfx, "-out", signed], check=True, capture_output=True)
        image = sfxtest.read(signed)
        self.assertGreater(len(image), len(sfxtest.read(sfx)))
        pe = sfxtest.pe_offsets(image)
        cases = [  # name, image, message shown
            ("signed", image, "intact"),
            ("signed, then a header byte changed", sfxtest.flip(image, pe["pe"] + 26),
             sfxtest.ARCHIVE_DAMAGED),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                path = self.ws.write(name.replace(" ", "_").replace(",", "") + ".exe", data)
                program = self.start(path, "-info")
                box = WINE.answer("OK")
                self.assertEqual(box.message_text, message)
                self.assertEqual(program.wait(), COMPLETE if message == "intact" else FAILED)

        # The signed file also unzips, unattended, with no box at all.
        out = self.ws.path("signed-out")
        program = self.start(signed, "/auto", sfxtest.windows_path(out))
        self.assertEqual(program.wait(), 0)
        self.assertEqual(sfxtest.read(os.path.join(out, "a.txt")), b"alpha\n" * 100)


if __name__ == "__main__":
    ARGS, rest = winetest.parse_args("--mksfx", "--stub")
    unittest.main(argv=rest)
