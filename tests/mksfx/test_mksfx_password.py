#!/usr/bin/env python3
"""mksfx --password-file: every file encrypted with AES-256 (AE-2 entries,
method 99), which 7z, bsdtar and the native self-extractor open and --verify
checks with the stub's own AES code, or with --zipcrypto the traditional way,
which the native self-extractor and Python's zipfile decrypt; salts and encryption headers
that differ from file to file and build to build; the password files that
are taken and refused under each method."""
import os
import shutil
import struct
import subprocess
import zipfile

import sfxtest
from mksfx_testlib import *  # noqa: F401,F403
from mksfx_testlib import ARGS, main

PASSWORD = "correct horse"
UTF8 = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")
AES_SALT, AES_OVERHEAD = 16, 16 + 2 + 10


def aes_field(method):
    """The AES extra field of an AE-2, AES-256 entry holding `method`."""
    return struct.pack("<HHH2sBH", 0x9901, 7, 2, b"AE", 3, method)


def local_header(image, offset):
    """(version needed, flags, method, CRC, packed, extra) of the local header at `offset`."""
    _, needs, flags, method, _, _, crc, packed, _, n, e = struct.unpack_from("<4s5H3I2H", image, offset)
    return needs, flags, method, crc, packed, image[offset + 30 + n:offset + 30 + n + e]


def wrong_password(image):
    """A password other than PASSWORD that the check byte of every
    traditionally encrypted entry of `image` turns away: one that got past
    it (1 time in 256 an entry) would decrypt to garbage, which the stub
    and zipfile report as damage, not as a wrong password, and an empty
    file to what it holds."""
    entries = [e for e in walk_single(image[read_record(image)["archive"]:]) if e[1] & 1]
    for n in range(1000):
        candidate = f"correct horse {n}".encode()
        if all(zipfile._ZipDecrypter(candidate)(e[8][:12])[11] != e[5] >> 24 for e in entries):
            return candidate.decode()
    raise AssertionError("no wrong password found")


def seven_zip(archive, password, out):
    """7z's exit status extracting `archive` into `out`."""
    return subprocess.run(["7z", "x", "-y", "-p" + password, "-o" + out, archive], capture_output=True,
                          env=UTF8, timeout=300).returncode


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

    def locked(self, *options, out="locked"):
        code, err = self.pack(*options, out=out)
        self.assertEqual(code, 0, err)
        return self.path(out)

    def extracted(self, out):
        return {k: v for k, v in sfxtest.snapshot(out).items() if v is not None}

    def verify(self, image, password_file=None):
        path = self.write("verified.exe", image)
        r = subprocess.run([ARGS.mksfx, "--verify", "--password-file", password_file or self.password_file, path],
                           capture_output=True, text=True)
        return r.returncode, r.stdout + r.stderr.replace(path, "SFX")

    def listing(self, sfx):
        return subprocess.run([ARGS.mksfx, "--list", sfx], capture_output=True, text=True).stdout


class Aes(PasswordTest):
    def setUp(self):
        super().setUp()
        if not shutil.which("7z"):
            self.skipTest("7z is missing")

    def test_entries_as_other_readers_see_them(self):
        sfx = self.locked()
        image = read(sfx)
        self.assertTrue(read_record(image)["flags"] & FLAG_ENCRYPTED)
        with zipfile.ZipFile(sfx) as z:
            infos = z.infolist()
        for info in infos:
            with self.subTest(info.filename):
                local = local_header(image, info.header_offset)
                if info.filename.endswith("/"):
                    self.assertEqual((info.flag_bits & 1, info.compress_type, info.extra), (0, 0, b""))
                    continue
                # Stored where deflating gives nothing smaller: the random
                # data, the empty file and the shortest text.
                stored = info.compress_size == info.file_size + AES_OVERHEAD
                self.assertEqual(stored, info.filename in ("noise.bin", "exact-2048.bin", "zero.bin",
                                                           "日本語/テスト.txt"))
                self.assertEqual((info.flag_bits & 1, info.compress_type, info.extract_version, info.CRC),
                                 (1, 99, 51, 0))
                self.assertEqual(info.extra, aes_field(zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED))
                self.assertEqual(local, (51, info.flag_bits, 99, 0, info.compress_size, info.extra))
        out = self.path("7z")
        self.assertEqual(seven_zip(sfx, PASSWORD, out), 0)
        self.assertEqual(self.extracted(out), self.files)
        self.assertNotEqual(seven_zip(sfx, "correct horse ", self.path("wrong")), 0)

    def test_non_ascii_password_with_7z_and_bsdtar(self):
        # The password's UTF-8 bytes are what the keys come from, as both
        # readers take a password typed on a UTF-8 system.
        password = "pässwörd ☃"
        self.password_file = self.write("password", password.encode() + b"\n")
        sfx = self.locked()
        readers = [("7z", lambda out: seven_zip(sfx, password, out))]
        if shutil.which("bsdtar"):
            readers.append(("bsdtar", lambda out: subprocess.run(
                ["bsdtar", "-x", "-C", out, "--passphrase", password, "-f", sfx], capture_output=True, env=UTF8,
                timeout=300).returncode))
        for name, extract in readers:
            with self.subTest(name):
                out = self.path(name)
                os.mkdir(out)
                self.assertEqual(extract(out), 0)
                self.assertEqual(self.extracted(out), self.files)

    def test_salts_are_random(self):
        # Two builds of the same files differ only in the entries' data, and
        # no two entries of either share a salt.
        first, second = read(self.locked(out="one")), read(self.locked(out="two"))
        self.assertNotEqual(first, second)
        walks = [walk_single(image[read_record(image)["archive"]:]) for image in (first, second)]
        self.assertEqual([e[:8] for e in walks[0]], [e[:8] for e in walks[1]])
        salts = [e[8][:AES_SALT] for walk in walks for e in walk if e[1] & 1]
        self.assertEqual(len(salts), 12)
        self.assertEqual(len(set(salts)), len(salts))

    def test_verify_checks_the_codes(self):
        image = read(self.locked())
        lines = next(e for e in sfxtest.sfx_layout(image)["entries"] if e["name"] == "text/lines.txt")
        wrong = self.write("wrong", b"battery staple\n")
        changed = "'text/lines.txt': the authentication code does not match: the data were changed or damaged"
        cases = [  # what, image, password file, exit status, what --verify says
            ("intact", image, None, 0, "entries: ok (11 decoded, 2099297 bytes, every CRC matches, "
                                        "6 authentication codes match)\n"),
            ("wrong password", image, wrong, 1, "the password does not fit"),
            ("data", sfxtest.flip(image, (lines["data_at"] + lines["data_end"]) // 2), None, 1, changed),
            ("last data byte", sfxtest.flip(image, lines["data_end"] - 11), None, 1, changed),
            ("code", sfxtest.flip(image, lines["data_end"] - 1), None, 1, changed),
            ("verifier", sfxtest.flip(image, lines["data_at"] + AES_SALT), None, 1,
             "'text/lines.txt': the password does not fit"),
        ]
        for what, damaged, password_file, status, said in cases:
            with self.subTest(what):
                code, out = self.verify(damaged, password_file)
                self.assertEqual(code, status, out)
                self.assertIn(said, out)

    def test_listing_names_the_method(self):
        listing = self.listing(self.locked())
        self.assertRegex(listing, r"AES-256 deflated  \S+ \S+  text/lines.txt\n")
        self.assertRegex(listing, r"AES-256 stored    \S+ \S+  noise.bin\n")
        self.assertRegex(listing, r"stored            \S+ \S+  empty/\n")


class AesArchives(PasswordTest):
    def test_archive_encrypted_by_7z(self):
        # An AES-128 archive goes in as it is; --verify checks it with the
        # password. An AES field that the stub would not read, or that the
        # local header does not repeat, is refused.
        if not shutil.which("7z"):
            self.skipTest("7z is missing")
        archive = self.path("aes.zip")
        subprocess.run(["7z", "a", "-tzip", "-mem=AES128", "-p" + PASSWORD, archive, "."], cwd=self.src,
                       check=True, capture_output=True)
        zip_bytes = read(archive)
        fields = [i for i in range(len(zip_bytes)) if zip_bytes.startswith(b"\x01\x99\x07\x00", i)]
        self.assertEqual(len(fields), 12)  # six files, in their local and central headers
        sfx = self.path("aes.exe")
        r = subprocess.run([ARGS.mksfx, "--stub", ARGS.native_stub, "-o", sfx, archive], capture_output=True,
                           text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        code, out = self.verify(read(sfx))
        self.assertEqual(code, 0, out)
        self.assertIn("6 authentication codes match", out)
        self.assertRegex(self.listing(sfx), r"AES-128 deflated  \S+ \S+  text/lines.txt\n")

        strength = 8  # of the field's 11 bytes
        cases = [  # where the strength byte becomes 4, the reason
            (fields[6], "an AES extra field that holds AE-1 or AE-2, a key of 128, 192 or 256 bits"),
            (fields[0], "the AES extra field of the local header disagrees with the central directory's"),
        ]
        for at, reason in cases:
            with self.subTest(reason):
                damaged = self.write("damaged.zip", sfxtest.patch(zip_bytes, at + strength, "<B", 4))
                r = subprocess.run([ARGS.mksfx, "--stub", ARGS.native_stub, "-o", self.path("no.exe"), damaged],
                                   capture_output=True, text=True)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(reason, r.stderr)
                self.assertFalse(os.path.exists(self.path("no.exe")))


class StubRoundTrip(PasswordTest):
    def test_round_trip_through_the_stub(self):
        # AES (the default) and the traditional method. A wrong password
        # meets AES's 2-byte verifier; the one time in 65,536 it gets past
        # it, the authentication code stops the entry instead.
        for method in ([], ["--zipcrypto"]):
            sfx = self.locked(*method)
            wrong = wrong_password(read(sfx)) if method else "not " + PASSWORD
            cases = [  # answer, exit status, what the run may say
                (PASSWORD + "\n", 0, ("file(s) unzipped successfully",)),
                (wrong + "\n", 1, ("Incorrect password specified", "does not match its authentication code")),
            ]
            for answer, status, said in cases:
                with self.subTest(method=method, answer=answer):
                    out = self.path("out")
                    code, err = sfxtest.run_sfx(sfx, "/auto", out, answers=answer, cwd=self.dir)
                    self.assertEqual(code, status, err)
                    self.assertTrue(any(text in err for text in said), err)
                    if status == 0:
                        self.assertEqual(self.extracted(out), self.files)
                    subprocess.run(["rm", "-rf", out], check=True)


class ZipCrypto(PasswordTest):

    def test_entries_as_another_reader_sees_them(self):
        sfx = self.locked("--zipcrypto")
        self.assertTrue(read_record(read(sfx))["flags"] & FLAG_ENCRYPTED)
        wrong = wrong_password(read(sfx)).encode()
        with zipfile.ZipFile(sfx) as z:
            for info in z.infolist():
                with self.subTest(info.filename):
                    folder = info.filename.endswith("/")
                    self.assertEqual(bool(info.flag_bits & 1), not folder)
                    self.assertIn(info.compress_type, (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED))
                    self.assertEqual(info.extra, b"")
                    if folder:
                        continue
                    self.assertEqual(info.extract_version, 20)
                    self.assertEqual(z.read(info, pwd=PASSWORD.encode()), self.files[info.filename])
                    with self.assertRaisesRegex(RuntimeError, "Bad password"):
                        z.read(info, pwd=wrong)

    def test_headers_are_random(self):
        # Two builds of the same files differ, and so do the encryption
        # headers of one build's entries; everything but the entries' data is equal.
        first, second = read(self.locked("--zipcrypto", out="one")), read(self.locked("--zipcrypto", out="two"))
        self.assertNotEqual(first, second)
        r = read_record(first)
        walks = [walk_single(image[r["archive"]:]) for image in (first, second)]
        self.assertEqual([e[:8] for e in walks[0]], [e[:8] for e in walks[1]])
        headers = [e[8][:12] for e in walks[0] if e[1] & 1] + [e[8][:12] for e in walks[1] if e[1] & 1]
        self.assertEqual(len(headers), 12)
        self.assertEqual(len(set(headers)), len(headers))

    def test_verify_decrypts(self):
        image = read(self.locked("--zipcrypto"))
        wrong = self.write("wrong", wrong_password(image).encode() + b"\n")
        cases = [(None, 0, "entries: ok (11 decoded, 2099297 bytes, every CRC matches)\n"),
                 (wrong, 1, "the password does not fit")]
        for password_file, status, said in cases:
            with self.subTest(password_file=password_file):
                code, out = self.verify(image, password_file)
                self.assertEqual(code, status, out)
                self.assertIn(said, out)
        listing = self.listing(self.locked("--zipcrypto"))
        self.assertRegex(listing, r"ZipCrypto deflated  \S+ \S+  text/lines.txt\n")
        self.assertRegex(listing, r"stored            \S+ \S+  empty/\n")


class PasswordFiles(PasswordTest):
    def test_what_is_taken_and_what_is_refused(self):
        # 7z opens AES entries only with passwords of up to 99 bytes (a note
        # says so); bsdtar opens the longer ones.
        ascii_only = "a character other than printable ASCII"
        cases = [  # file content, what AES takes or refuses, what --zipcrypto takes or refuses
            (b"sesame", "sesame", "sesame"),
            (b"sesame\r\n", "sesame", "sesame"),
            (b" spaced out \n", " spaced out ", " spaced out "),
            (b"x" * 99, "x" * 99, "x" * 99),
            (b"x" * 254, "x" * 254, "x" * 254),
            ("pässword".encode(), "pässword", ascii_only),
            ("☃".encode() * 254, "☃" * 254, ascii_only),  # 254 characters in 762 bytes
            ("😀".encode() * 127, "😀" * 127, ascii_only),  # two UTF-16 units each
            ("😀".encode() * 128, "the password is 256 characters long; at most 254", ascii_only),
            (b"", "the password file holds no password", "the password file holds no password"),
            (b"\n", "the password file holds no password", "the password file holds no password"),
            (b"one\ntwo\n", "the password file holds more than one line", "more than one line"),
            (b"tab\there", "the password holds a control character", ascii_only),
            (b"caf\xe9", "the password is not valid UTF-8", ascii_only),
            (b"\xef\xbb\xbfsesame", "starts with a byte order mark", ascii_only),
            (b"x" * 255, "the password is 255 characters long; at most 254", "the password is 255 characters long"),
        ]
        inputs = [os.path.join(self.src, "zero.bin"), os.path.join(self.src, "exact-2048.bin")]
        for content, *outcomes in cases:
            for options, outcome in zip(([], ["--zipcrypto"]), outcomes):
                with self.subTest(content=content, options=options):
                    self.password_file = self.write("password", content)
                    if os.path.exists(self.path("locked")):
                        os.remove(self.path("locked"))
                    code, err = self.pack(*options, inputs=inputs)
                    taken = content.replace(b"\r", b"").rstrip(b"\n") == outcome.encode()
                    if not taken:
                        self.assertEqual(code, 1, err)
                        self.assertTrue(err.startswith(f"mksfx: {self.password_file}: "), err)
                        self.assertIn(outcome, err)
                        self.assertEqual(err.count("\n"), 1, err)
                        self.assertFalse(os.path.exists(self.path("locked")))
                        continue
                    self.assertEqual(code, 0, err)
                    long = not options and len(outcome.encode()) > 99
                    self.assertEqual("7z opens AES entries only with passwords of up to 99 bytes" in err, long, err)
                    if options:
                        with zipfile.ZipFile(self.path("locked")) as z:
                            self.assertEqual(z.read("exact-2048.bin", pwd=outcome.encode()),
                                             self.files["exact-2048.bin"])
                            self.assertEqual(z.read("zero.bin", pwd=outcome.encode()), b"")
                        continue
                    out = self.path("opened")
                    shutil.rmtree(out, ignore_errors=True)
                    os.mkdir(out)
                    reader = (["bsdtar", "-x", "-C", out, "--passphrase", outcome, "-f"] if long else
                              ["7z", "x", "-y", "-p" + outcome, "-o" + out])
                    if not shutil.which(reader[0]):
                        continue
                    r = subprocess.run(reader + [self.path("locked")], capture_output=True, env=UTF8, timeout=300)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(sfxtest.read(os.path.join(out, "exact-2048.bin")), self.files["exact-2048.bin"])

    def test_archive_input_refused(self):
        archive = self.write("in.zip", SAMPLE)
        code, err = self.pack(inputs=[archive])
        self.assertEqual(code, 1)
        self.assertIn(f"mksfx: {archive}: an archive goes in as it is; --password-file encrypts files", err)


if __name__ == "__main__":
    main()
