"""Start-up of the native self-extractor: the information text, the start-up
message and its buttons, and the checks that refuse a damaged file."""

import os
import struct
import subprocess
import unittest

import sfxtest
from sfxtest import CAPTION

ARGS = None
ARCHIVE = sfxtest.make_zip({"a.txt": b"alpha\n" * 100, "dir/b.bin": bytes(range(256))})


def run(path, *arguments, answers=""):
    """Runs a self-extractor from its own folder; a run that goes on unzips
    into the TMP folder next to it (or a folder typed, also next to it)."""
    env = dict(os.environ, TMP=os.path.join(os.path.dirname(path), "out"))
    result = subprocess.run([path, *arguments], input=answers, capture_output=True, text=True,
                            timeout=30, env=env, cwd=os.path.dirname(path))
    return result.returncode, result.stderr


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.ws = sfxtest.Workspace(ARGS.mksfx, ARGS.stub)

    def tearDown(self):
        self.ws.close()

    def instruction_shown(self, stderr):
        return "press Enter to unzip into the folder shown, or type another folder" in stderr

    def test_info_option(self):
        sfx = self.ws.build("info", ARCHIVE, "--info", "Made for the test.\nSecond line.")
        cases = [  # arguments, info shown
            (["-info"], True),
            (["/auto", "-info"], True),
            (["x-infox"], True),
            (["-INFO"], False),
            ([], False),
            # a value is never a switch
            (["/auto", "out-info"], False),
            (["/auto", "my -info folder"], False),
            (["/log", "x-info.log"], False),
            (["--", "-info"], False),
        ]
        for arguments, shown in cases:
            with self.subTest(arguments=arguments):
                code, err = run(sfx, *arguments)
                self.assertEqual(code, 0, err)
                if shown:
                    self.assertEqual(err, f"{CAPTION}: Made for the test.\nSecond line.\n")
                elif "/auto" in arguments:
                    self.assertNotIn("Made for the test", err)
                    self.assertIn("unzipped successfully", err)
                else:
                    self.assertTrue(self.instruction_shown(err), err)

    def test_startup_message_buttons(self):
        cases = [  # options, answer, prompt, goes on
            ([], "", None, True),
            (["--ask-first"], "n\n", "[*Yes/No]", False),
            (["--ask-first"], "Y\n", "[*Yes/No]", True),
            (["--ask-first"], "", "[*Yes/No]", True),
            (["--ask-first", "--ok-cancel"], "cancel\n", "[*OK/Cancel]", False),
            (["--ask-first", "--ok-cancel"], "o\n", "[*OK/Cancel]", True),
            (["--ok-cancel"], "c\n", None, True),
        ]
        for options, answer, prompt, goes_on in cases:
            with self.subTest(options=options, answer=answer):
                sfx = self.ws.build("message", ARCHIVE, "--message", "Ready to unzip?", *options)
                code, err = run(sfx, answers=answer)
                self.assertEqual(code, 0 if goes_on else 2, err)  # a No or Cancel is the user's
                self.assertTrue(err.startswith(f"{CAPTION}: Ready to unzip?\n"), err)
                if prompt:
                    self.assertIn(prompt, err)
                self.assertEqual(self.instruction_shown(err), goes_on, err)

    def test_custom_title_is_the_message_caption(self):
        sfx = self.ws.build("title", ARCHIVE, "--message", "Hello", "--title", "Setup of X")
        code, err = run(sfx)
        self.assertTrue(err.startswith("Setup of X: Hello\n"), err)

    def test_texts_in_any_language(self):
        # Texts the ANSI code page spells are stored in it, as before;
        # others make the whole block UTF-8, marked by a flag bit.
        utf8_texts = 0x200000
        cases = [  # title, info, stored in UTF-8
            ("Setup of X", "Plain text.", False),
            ("Café", "Größe: 5 €", False),
            ("セットアップ", "日本語のテキスト", True),
            ("Café", "emoji 😀 and Ελληνικά", True),
            ("字" * 64, "四" * 511, True),
        ]
        for title, info, utf8 in cases:
            with self.subTest(title=title[:10]):
                sfx = self.ws.build("texts", ARCHIVE, "--title", title, "--info", info)
                image = sfxtest.read(sfx)
                fields = sfxtest.record_fields(image)
                self.assertEqual(bool(fields["flags"] & utf8_texts), utf8)
                block = image[fields["config"]:fields["archive"]]
                self.assertEqual(block.split(b"\0")[3:5],
                                 [title.encode("utf-8" if utf8 else "cp1252"),
                                  info.encode("utf-8" if utf8 else "cp1252")])
                code, err = run(sfx, "-info")
                self.assertEqual((code, err), (0, "%s: %s\n" % (CAPTION, info)))

    def test_texts_the_builder_refuses(self):
        cases = [  # option, value, message
            ("--title", "字" * 65, "--title is 65 characters long; at most 64 are allowed"),
            ("--title", "😀" * 33, "--title is 66 characters long; at most 64 are allowed"),
            ("--info", b"caf\xe9", "--info is not text in UTF-8"),
        ]
        for option, value, message in cases:
            with self.subTest(option=option, message=message):
                archive = self.ws.write("refused.zip", ARCHIVE)
                out = self.ws.path("refused.exe")
                result = subprocess.run([ARGS.mksfx, "--stub", ARGS.stub, "-o", out, option, value, archive],
                                        capture_output=True)
                self.assertEqual(result.returncode, 2, result.stderr)  # a bad option value
                self.assertIn(message, result.stderr.decode(errors="replace"))
                self.assertFalse(os.path.exists(out))

    def test_default_folder_from_configuration(self):
        sfx = self.ws.build("folder", ARCHIVE, "--folder", "C:\\Program Files\\X")
        code, err = run(sfx)
        self.assertIn("Unzip to Folder: [C:\\Program Files\\X] ", err)

    def test_damaged_files(self):
        good = self.ws.build("good", ARCHIVE)
        unchecked = self.ws.build("unchecked", ARCHIVE, "--no-crc")
        image, loose = sfxtest.read(good), sfxtest.read(unchecked)
        fields = sfxtest.record_fields(image)
        section_headers, = struct.unpack_from("<Q", image, 0x28)  # ELF e_shoff: never loaded

        def zero_marker(data):
            at = sfxtest.record_offset(data) + 42
            return data[:at] + b"\0\0" + data[at + 2:]

        cases = [  # name, damaged image, expected message
            ("stub byte", sfxtest.flip(image, section_headers + 5), sfxtest.HEADER_CORRUPT),
            ("stub byte, no CRC", sfxtest.flip(loose, section_headers + 5), None),
            ("configuration byte", sfxtest.flip(image, fields["config"]), sfxtest.HEADER_CORRUPT),
            ("header byte", sfxtest.flip(image, 10), sfxtest.HEADER_CORRUPT),
            ("header byte, no CRC", sfxtest.flip(loose, 10), sfxtest.ARCHIVE_DAMAGED),
            ("cut-off archive", image[:fields["eocd"] + 2], sfxtest.ARCHIVE_DAMAGED),
            ("no completion marker", zero_marker(loose), sfxtest.INCOMPLETE),
        ]
        for name, damaged, message in cases:
            with self.subTest(name):
                path = self.ws.write(name.replace(" ", "_").replace(",", ""), damaged)
                subprocess.run(["chmod", "+x", path], check=True)
                code, err = run(path)
                self.assertEqual(code, 1 if message else 0, err)
                if message:
                    self.assertEqual(err, f"{CAPTION}: {message}\n")
                else:
                    self.assertTrue(self.instruction_shown(err), err)


if __name__ == "__main__":
    sfxtest.run_tests()
