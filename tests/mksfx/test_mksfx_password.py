#!/usr/bin/env python3
"""mksfx --password-file: every file encrypted the traditional way, which
the native self-extractor and Python's zipfile both decrypt; encryption
headers that differ from file to file and build to build; the password
files that are refused."""
import os
import subprocess
import zipfile
import zlib

import sfxtest
from mksfx_testlib import *  # noqa: F401,F403
from mksfx_testlib import ARGS, main

PASSWORD = "correct horse"


class PasswordTest(BuilderTest):
    def setUp(self):
        super().setUp()
        self.src = self.path("src")
        self.files = sfxtest.sample_tree(self.src)
        self.password_file = self.write("password", PASSWORD.encode() + b"\n")

    def pack(self, *options, out="locked", inputs=None):
        r = subprocess.run([ARGS.mksfx, "--stub", ARGS.native_stub, "--password-file", self.password_file,
                            *options, "-o", self.path(out), *(inputs or [self.src])],
                           capture_output=True, text=True, errors="replace", timeout=120)
        return r.returncode, r.stderr

    def locked(self, out="locked"):
        code, err = self.pack(out=out)
        self.assertEqual(code, 0, err)
        return self.path(out)


class Encrypted(PasswordTest):
    def test_round_trip_through_the_stub(self):
        sfx = self.locked()
        cases = [  # answer, exit status, what the run says last
            (PASSWORD + "\n", 0, "file(s) unzipped successfully"),
            ("correct horse \n", 1, "Incorrect password specified"),
        ]
        for answer, status, said in cases:
            with self.subTest(answer=answer):
                out = self.path("out")
                code, err = sfxtest.run_sfx(sfx, "/auto", out, answers=answer, cwd=self.dir)
                self.assertEqual(code, status, err)
                self.assertIn(said, err)
                if status == 0:
                    got = {k: v for k, v in sfxtest.snapshot(out).items() if v is not None}
                    self.assertEqual(got, self.files)
                subprocess.run(["rm", "-rf", out], check=True)

    def test_entries_as_another_reader_sees_them(self):
        sfx = self.locked()
        self.assertTrue(read_record(read(sfx))["flags"] & FLAG_ENCRYPTED)
        with zipfile.ZipFile(sfx) as z:
            for info in z.infolist():
                with self.subTest(info.filename):
                    folder = info.filename.endswith("/")
                    self.assertEqual(bool(info.flag_bits & 1), not folder)
                    if folder:
                        continue
                    self.assertEqual(z.read(info, pwd=PASSWORD.encode()), self.files[info.filename])
                    # The check byte turns a wrong password away 255 times in
                    # 256; the other time the data it gives fail to inflate
                    # or fail their CRC.
                    with self.assertRaises((RuntimeError, zlib.error, zipfile.BadZipFile)):
                        z.read(info, pwd=b"wrong password")

    def test_headers_are_random(self):
        # Two builds of the same files differ, and so do the encryption
        # headers of one build's entries; everything but the entries' data is equal.
        first, second = read(self.locked("one")), read(self.locked("two"))
        self.assertNotEqual(first, second)
        r = read_record(first)
        walks = [walk_single(image[r["archive"]:]) for image in (first, second)]
        self.assertEqual([e[:8] for e in walks[0]], [e[:8] for e in walks[1]])
        headers = [e[8][:12] for e in walks[0] if e[1] & 1] + [e[8][:12] for e in walks[1] if e[1] & 1]
        self.assertEqual(len(headers), 12)
        self.assertEqual(len(set(headers)), len(headers))

    def test_verify_decrypts(self):
        sfx = self.locked()
        wrong = self.write("wrong", b"battery staple\n")
        cases = [(self.password_file, 0, "entries: ok"), (wrong, 1, "the password does not fit")]
        for password_file, status, said in cases:
            with self.subTest(password_file=password_file):
                r = subprocess.run([ARGS.mksfx, "--verify", "--password-file", password_file, sfx],
                                   capture_output=True, text=True)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(said, r.stdout + r.stderr)
        listing = subprocess.run([ARGS.mksfx, "--list", sfx], capture_output=True, text=True).stdout
        self.assertRegex(listing, r"deflated  \S+ \S+  yes +text/lines.txt\n")
        self.assertRegex(listing, r"stored  +\S+ \S+  no +empty/\n")


class PasswordFiles(PasswordTest):
    def test_what_is_taken_and_what_is_refused(self):
        cases = [  # file content, the password taken (or None) / the reason
            (b"sesame", "sesame"),
            (b"sesame\r\n", "sesame"),
            (b" spaced out \n", " spaced out "),
            (b"x" * 254, "x" * 254),
            (b"", None, "the password file holds no password"),
            (b"\n", None, "the password file holds no password"),
            (b"one\ntwo\n", None, "the password file holds more than one line"),
            ("pässword".encode(), None, "a character other than printable ASCII"),
            (b"tab\there", None, "a character other than printable ASCII"),
            (b"x" * 255, None, "the password is 255 characters long; at most 254"),
        ]
        for content, password, *reason in cases:
            with self.subTest(content=content):
                self.password_file = self.write("password", content)
                if os.path.exists(self.path("locked")):
                    os.remove(self.path("locked"))
                code, err = self.pack(inputs=[os.path.join(self.src, "zero.bin"),
                                              os.path.join(self.src, "exact-2048.bin")])
                if password is None:
                    self.assertEqual(code, 1, err)
                    self.assertTrue(err.startswith(f"mksfx: {self.password_file}: "), err)
                    self.assertIn(reason[0], err)
                    self.assertEqual(err.count("\n"), 1, err)
                    self.assertFalse(os.path.exists(self.path("locked")))
                    continue
                self.assertEqual(code, 0, err)
                with zipfile.ZipFile(self.path("locked")) as z:
                    self.assertEqual(z.read("exact-2048.bin", pwd=password.encode()),
                                     self.files["exact-2048.bin"])
                    self.assertEqual(z.read("zero.bin", pwd=password.encode()), b"")

    def test_archive_input_refused(self):
        archive = self.write("in.zip", SAMPLE)
        code, err = self.pack(inputs=[archive])
        self.assertEqual(code, 1)
        self.assertIn(f"mksfx: {archive}: an archive goes in as it is; --password-file encrypts files", err)


if __name__ == "__main__":
    main()
