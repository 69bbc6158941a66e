"""Failures of the native self-extractor's extraction run: each shows its
message and ends the run, and nothing written before the failure is lost.
Also the unsafe names it refuses, the overwrite question, the AUTO and
NOAUTO options, and the clamping of recorded file times."""

import argparse
import os
import random
import resource
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest

import sfxtest
from sfxtest import CAPTION, raw_zip

ARGS = None
PASSWORD = "open sesame"
ABORTED = "Unzip Aborted\n"
UNSAFE = ("Unsafe file name in Zip file: %s\n"
          "Files are only unzipped inside the chosen folder, and never to a device.")

A_TEXT = b"alpha\n" * 50
B_DATA = bytes(i * 7 & 0xFF for i in range(5000))
C_TEXT = b"gamma\n" * 100


def box(text):
    """A message box as the console shows it."""
    return f"{CAPTION}: {text}\n"


def limit_file_size(size):
    """For preexec_fn: writes past `size` bytes fail (EFBIG) instead of
    killing the process."""
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


class ExtractionCase(unittest.TestCase):
    """A workspace with a folder `box` that holds the self-extractor; it
    unzips into box/out."""

    def setUp(self):
        self.ws = sfxtest.Workspace(ARGS.mksfx, ARGS.stub)
        self.box = self.ws.path("box")
        self.out = os.path.join(self.box, "out")
        os.makedirs(self.box)

    def tearDown(self):
        self.ws.close()

    def fresh_box(self):
        shutil.rmtree(self.box)
        os.makedirs(self.box)

    def image(self, name, entries, *options):
        return sfxtest.read(self.ws.build(name, raw_zip(entries), *options))

    def place(self, name, image):
        """Empties the box and puts the image into it as a self-extractor."""
        self.fresh_box()
        return sfxtest.write_executable(os.path.join(self.box, name), image)

    def run_in_box(self, path, *arguments, **options):
        """Runs a self-extractor from the box, as a user whose shell is in
        that folder: a relative Unzip-to folder lies in the box."""
        return sfxtest.run_sfx(path, *arguments, cwd=self.box, **options)

    def extract(self, name, image, *arguments, answers="", **options):
        """Runs the image from a fresh box, by default unattended into `out`."""
        return self.run_in_box(self.place(name, image), *(arguments or ("/auto", "out")),
                               answers=answers, **options)

    def assertAborted(self, code, err, message):
        self.assertEqual(code, 1, err)
        self.assertTrue(err.endswith(box(message) + ABORTED), err)

    def assertFiles(self, expected):
        """The files under `out`: name -> bytes; folders are not listed."""
        got = {name: data for name, data in sfxtest.snapshot(self.out).items() if data is not None}
        self.assertEqual(got, expected)


class ReadErrorTest(ExtractionCase):
    def test_archive_cut_short(self):
        entries = [dict(name="a.txt", data=A_TEXT), dict(name="b.bin", data=B_DATA, method=0),
                   dict(name="c.txt", data=C_TEXT, password=PASSWORD)]
        image = sfxtest.without_end_check(self.image("cut", entries, "--no-crc"))
        layout = sfxtest.sfx_layout(image)
        a, b, c = layout["entries"]
        central, end = layout["central"][0], layout["end"]
        done = {"a.txt": A_TEXT, "b.bin": B_DATA, "c.txt": C_TEXT}
        cases = [  # name, cut at, I/O error, files left
            # a partial file is removed
            ("deflated data", a["data_at"] + 4, 2, {}),
            ("name", b["name_at"] + 2, 1, {"a.txt": A_TEXT}),
            ("local header", b["at"] + 14, 4, {"a.txt": A_TEXT}),
            ("stored data", b["data_at"] + 3000, 2, {"a.txt": A_TEXT}),
            ("encryption header", c["data_at"] + 5, 14, {"a.txt": A_TEXT, "b.bin": B_DATA}),
            ("signature", central + 2, 9, done),
            ("before the central directory", central, 9, done),
            ("central header", central + 24, 6, done),
            ("end record", end + 14, 7, done),
        ]
        reading = f"Error reading {os.path.join(self.box, 'cut')}."
        for name, cut, error, left in cases:
            with self.subTest(name):
                code, err = self.extract("cut", image[:cut], answers=PASSWORD + "\n")
                self.assertAborted(code, err, f"{reading}  Possible cause: bad disk or file transfer "
                                              f"error. <{error}>")
                self.assertFiles(left)


class DamagedRecordTest(ExtractionCase):
    ENTRIES = [dict(name="a.txt", data=A_TEXT), dict(name="b.bin", data=B_DATA),
               dict(name="c.txt", data=C_TEXT, method=0)]

    def test_damaged_records(self):
        image = self.image("damaged", self.ENTRIES)
        layout = sfxtest.sfx_layout(image)
        b, central = layout["entries"][1], layout["central"][0]
        crc = b["crc"] ^ 0x10
        invalid = "Invalid ZIP header.  Possible cause: file transfer error."
        done = {"a.txt": A_TEXT, "b.bin": B_DATA, "c.txt": C_TEXT}
        cases = [  # name, damaged image, message, files left
            ("junk after the entries", sfxtest.patch(image, central, "4s", b"JUNK"), invalid, done),
            ("spanning signature", sfxtest.patch(image, central, "4s", b"PK\x07\x08"), invalid, done),
            ("bad CRC", sfxtest.patch(image, b["at"] + 14, "<I", crc),
             f"ZIP damaged: file {self.out}/b.bin: Bad CRC {b['crc']:08x} (should be {crc:08x}).  "
             "Possible cause: file transfer error.", {"a.txt": A_TEXT, "b.bin": B_DATA}),
            ("unsupported method", sfxtest.patch(image, b["at"] + 8, "<H", 12),
             "Unsupported compression method", {"a.txt": A_TEXT}),
        ]
        for name, damaged, message, left in cases:
            with self.subTest(name):
                code, err = self.extract("damaged", damaged)
                self.assertAborted(code, err, message)
                self.assertFiles(left)

    def test_bad_crc_file_stays_without_its_time(self):
        # A new file that fails its CRC stays to be looked at, but does not
        # pass for a complete one: it keeps the time it was written.
        image = self.image("crc", self.ENTRIES)
        b = sfxtest.sfx_layout(image)["entries"][1]
        before = time.time()
        code, err = self.extract("crc", sfxtest.patch(image, b["at"] + 14, "<I", 0))
        self.assertEqual(code, 1, err)
        self.assertGreaterEqual(os.stat(os.path.join(self.out, "b.bin")).st_mtime, int(before))

    def test_name_length(self):
        # The walk reads a local header's name by its length, whatever it
        # is, and passes over a central header's name by its length.
        long_name = ("d" * 99 + "/") * 9 + "n" * 96 + ".txt"
        entries = [dict(name="a.txt", data=A_TEXT), dict(name=long_name, data=B_DATA),
                   dict(name="c.txt", data=C_TEXT)]
        image = self.image("names", entries)
        central = sfxtest.sfx_layout(image)["central"][1]
        done = {"a.txt": A_TEXT, long_name: B_DATA, "c.txt": C_TEXT}
        invalid = "Invalid ZIP header.  Possible cause: file transfer error."
        cases = [  # name, image, message, files left
            ("1,000 bytes", image, None, done),
            ("a central header's name one byte longer", sfxtest.patch(image, central + 28, "<H", 1001),
             invalid, done),
        ]
        for name, damaged, message, left in cases:
            with self.subTest(name):
                code, err = self.extract("names", damaged, "/auto", "o")
                self.out = os.path.join(self.box, "o")
                if message:
                    self.assertAborted(code, err, message)
                else:
                    self.assertEqual(code, 0, err)
                self.assertFiles(left)

    def test_sizes_of_2_gib_and_more_end_the_run(self):
        entries = [dict(name="a.txt", data=A_TEXT), dict(name="d/"), dict(name="b.txt", data=b"")]
        image = self.image("huge", entries)
        _, folder, file = sfxtest.sfx_layout(image)["entries"]
        cases = [  # name, entry, answers; the size leads back to the entry's own header
            ("folder entry", folder, ""),
            ("file entry passed over after No", file, "n\n" * 20),
        ]
        for name, entry, answers in cases:
            with self.subTest(name):
                back = (entry["at"] - entry["data_at"]) & 0xFFFFFFFF
                path = self.place("huge", sfxtest.patch(image, entry["at"] + 18, "<I", back))
                os.makedirs(self.out)
                with open(os.path.join(self.out, "b.txt"), "wb"):
                    pass
                try:
                    code, err = self.run_in_box(path, "/auto", "out", answers=answers, timeout=3)
                except subprocess.TimeoutExpired:
                    self.fail("the run does not end")
                self.assertLessEqual(err.count("Overwrite file?"), 1, err)
                self.assertEqual(code, 1, err)
                self.assertTrue(err.endswith(ABORTED), err)
                self.assertEqual(sfxtest.read(os.path.join(self.out, "a.txt")), A_TEXT)


class PasswordTest(ExtractionCase):
    def test_passwords(self):
        entries = [dict(name="a.txt", data=A_TEXT),
                   dict(name="b.bin", data=B_DATA, method=0, password=PASSWORD),
                   dict(name="c.txt", data=C_TEXT, password=PASSWORD)]
        image = self.image("locked", entries)
        everything = {"a.txt": A_TEXT, "b.bin": B_DATA, "c.txt": C_TEXT}
        cases = [  # name, answer, message, files left
            ("right password", PASSWORD + "\n", None, everything),
            ("wrong password", "open sesame!\n", "Incorrect password specified", {"a.txt": A_TEXT}),
            # an empty line is no password: it is asked for again
            ("empty line, then the password", "\n\n" + PASSWORD + "\n", None, everything),
        ]
        for name, answer, message, left in cases:
            with self.subTest(name):
                code, err = self.extract("locked", image, answers=answer)
                self.assertEqual(err.count("Password: "), answer.count("\n"), err)
                if message:
                    self.assertAborted(code, err, message)
                else:
                    self.assertEqual(code, 0, err)
                    self.assertTrue(err.endswith("3 file(s) unzipped successfully\n"), err)
                self.assertFiles(left)

    def test_wrong_password_comes_before_the_overwrite_question(self):
        # The password is checked before the file is created or replaced: a
        # wrong one asks nothing more and leaves the old file alone.
        image = self.image("locked", [dict(name="c.txt", data=C_TEXT, password=PASSWORD)])
        path = self.place("locked", image)
        os.makedirs(self.out)
        with open(os.path.join(self.out, "c.txt"), "wb") as f:
            f.write(b"old c")
        code, err = self.run_in_box(path, "/auto", "out", answers="open sesame!\ny\n")
        self.assertNotIn("Overwrite file?", err)
        self.assertAborted(code, err, "Incorrect password specified")
        self.assertFiles({"c.txt": b"old c"})

    def test_no_answer_runs_nothing(self):
        # Nothing piped, or only empty lines: the run stops and says why.
        image = self.image("locked", [dict(name="a.txt", data=A_TEXT, password=PASSWORD)])
        for answers in ("", "\n\n"):
            with self.subTest(answers=answers):
                code, err = self.extract("locked", image, answers=answers)
                self.assertEqual(code, 1, err)
                self.assertTrue(err.endswith(box("No password specified")), err)
                self.assertFalse(os.path.exists(self.out))

    def test_encrypted_entry_no_password_asked(self):
        # The builder saw no encrypted entry, so no password is asked; an
        # entry flagged encrypted all the same stops the run.
        entries = [dict(name="a.txt", data=A_TEXT), dict(name="b.txt", data=C_TEXT)]
        image = self.image("unflagged", entries)
        b = sfxtest.sfx_layout(image)["entries"][1]
        code, err = self.extract("unflagged", sfxtest.patch(image, b["at"] + 6, "<H", b["flags"] | 1))
        self.assertNotIn("Password: ", err)
        self.assertAborted(code, err, "No password specified")
        self.assertFiles({"a.txt": A_TEXT})


NOT_AUTHENTIC = ("ZIP damaged or changed: file %s does not match its authentication code and was not "
                 "unzipped.  If you downloaded this file, try downloading again.")
BIG_DATA = bytes(random.Random(7).getrandbits(8) for _ in range(70000))


class AesTest(ExtractionCase):
    """AES entries (method 99): every key strength, AE-1 and AE-2, stored and
    deflated, among plain and traditionally encrypted entries; nothing that
    fails its authentication code is left under its name."""

    ENTRIES = [dict(name="a.txt", data=A_TEXT),
               dict(name="b.txt", data=C_TEXT, aes=3, aes_password=PASSWORD),
               # more than one input piece, stored, AE-1 (with its CRC)
               dict(name="big.bin", data=BIG_DATA, method=0, aes=1, aes_version=1, aes_password=PASSWORD),
               dict(name="empty", data=b"", aes=2, aes_password=PASSWORD),
               dict(name="old.txt", data=B_DATA, password=PASSWORD)]
    EVERYTHING = {"a.txt": A_TEXT, "b.txt": C_TEXT, "big.bin": BIG_DATA, "empty": b"", "old.txt": B_DATA}

    def test_passwords(self):
        image = self.image("aes", self.ENTRIES)
        cases = [  # name, answer, message, files left
            ("right password", PASSWORD + "\n", None, self.EVERYTHING),
            ("wrong password", "open sesame!\n", "Incorrect password specified", {"a.txt": A_TEXT}),
        ]
        for name, answer, message, left in cases:
            with self.subTest(name):
                code, err = self.extract("aes", image, answers=answer)
                if message:
                    self.assertAborted(code, err, message)
                else:
                    self.assertEqual(code, 0, err)
                    self.assertTrue(err.endswith("5 file(s) unzipped successfully\n"), err)
                self.assertFiles(left)

    def test_changed_data_leave_nothing_under_the_name(self):
        image = self.image("aes", self.ENTRIES)
        entries = {e["name"]: e for e in sfxtest.sfx_layout(image)["entries"]}
        b, big = entries["b.txt"], entries["big.bin"]
        cases = [  # name, offset flipped, the entry, an old file in its place
            ("data", b["data_at"] + 20, "b.txt", None),
            ("authentication code", b["data_end"] - 1, "b.txt", None),
            ("second input piece", big["data_end"] - 100, "big.bin", None),
            ("data, old file kept", b["data_at"] + 20, "b.txt", b"old b"),
        ]
        for name, offset, entry, old in cases:
            with self.subTest(name):
                path = self.place("aes", sfxtest.flip(image, offset))
                os.makedirs(self.out)
                if old is not None:
                    with open(os.path.join(self.out, entry), "wb") as f:
                        f.write(old)
                code, err = self.run_in_box(path, "/auto", "out", answers=PASSWORD + "\ny\n")
                self.assertAborted(code, err, NOT_AUTHENTIC % os.path.join(self.out, entry))
                left = {"a.txt": A_TEXT}
                if entry == "big.bin":
                    left["b.txt"] = C_TEXT
                if old is not None:
                    left[entry] = old
                self.assertFiles(left)
                self.assertEqual([n for n in os.listdir(self.out) if n.endswith(".tmp")], [])
        with self.subTest("/test"):
            path = self.place("aes", sfxtest.flip(image, b["data_at"] + 20))
            code, err = self.run_in_box(path, "/test", answers=PASSWORD + "\n")
            self.assertEqual(code, 1, err)
            self.assertIn("does not match its authentication code", err)

    def test_crc_only_in_ae1(self):
        # AE-1 keeps the CRC and it is checked; AE-2 stores none, and a
        # number in its place is not taken for one.
        for version, message in ((1, "Bad CRC"), (2, None)):
            with self.subTest(version=version):
                image = self.image("crc", [dict(name="c.txt", data=C_TEXT, aes=2, aes_version=version,
                                                aes_password=PASSWORD)])
                c = sfxtest.sfx_layout(image)["entries"][0]
                code, err = self.extract("crc", sfxtest.patch(image, c["at"] + 14, "<I", c["crc"] ^ 0x5A5A),
                                         answers=PASSWORD + "\n")
                if message:
                    self.assertEqual(code, 1, err)
                    self.assertIn(message, err)
                else:
                    self.assertEqual(code, 0, err)
                    self.assertFiles({"c.txt": C_TEXT})

    def test_archives_of_other_tools(self):
        data = os.path.dirname(os.path.normpath(ARGS.peers))  # tests/data
        with open(os.path.join(data, "aes", "plain.txt"), "rb") as f:
            plain = f.read()
        cases = [  # archive, password, files (name -> bytes, or a count), message
            ("aes/7z_aes256_ascii.zip", "PASSWORD", {"plain.txt": plain}, None),
            # bsdtar hashes the password's UTF-8 bytes, as the stub does
            ("aes/bsdtar_aes128_utf8.zip", "p\u00e4ssw\u00f6rd", {"plain.txt": plain}, None),
            ("peers/libzip/encrypt-aes128.zip", "foofoofoo", 2, None),
            ("peers/libzip/encrypt-aes192.zip", "foofoofoo", 2, None),
            ("peers/libzip/encrypt-aes256.zip", "foofoofoo", 2, None),
            ("peers/zip2/aes_archive.zip", "helloworld", 4, None),
            ("peers/libarchive/unzip/test_encrypted.zip", "password", {"encrypted/file.txt": b"plaintext\n"}, None),
            ("peers/libzip/hmac-error.zip", "1234", {}, "does not match its authentication code"),
        ]
        for archive, password, files, message in cases:
            with self.subTest(archive):
                with open(os.path.join(data, archive), "rb") as f:
                    zip_path = self.ws.write("peer.zip", f.read())
                out = self.ws.path("peer.exe")
                subprocess.run([ARGS.mksfx, "--stub", ARGS.stub, "-o", out, zip_path], check=True,
                               capture_output=True)
                code, err = self.extract("peer.exe", sfxtest.read(out), answers=password + "\n")
                got = {n: d for n, d in sfxtest.snapshot(self.out).items() if d is not None}
                if message:
                    self.assertEqual(code, 1, err)
                    self.assertIn(message, err)
                else:
                    self.assertEqual(code, 0, err)
                if isinstance(files, int):
                    self.assertEqual(len(got), files, err)
                else:
                    self.assertEqual(got, files)


class AesKeysAheadTest(ExtractionCase):
    """Archives of many AES entries, more than the native self-extractor's
    second thread derives keys ahead for at a time: every file comes out as
    packed, and an entry of another password ends the run at that entry."""

    def test_many_entries_of_mksfx(self):
        source = self.ws.path("source")
        files = {"d%d/f%03d.txt" % (n % 3, n): b"file %d " % n * (n % 40) for n in range(250)}
        sfxtest.write_tree(source, files)
        password = self.ws.write("password", "p\u00e4ss\n".encode())
        sfx = self.ws.path("sfx")
        subprocess.run([ARGS.mksfx, "--stub", ARGS.stub, "--password-file", password, "-o", sfx, source],
                       check=True, capture_output=True)
        image = sfxtest.read(sfx)
        for name, arguments in (("extract", ("/auto", "out")), ("check", ("/test",))):
            with self.subTest(name):
                code, err = self.extract("sfx", image, *arguments, answers="p\u00e4ss\n")
                self.assertEqual(code, 0, err)
                self.assertFiles(files if name == "extract" else {})

    def test_another_password_in_the_middle(self):
        entries = [dict(name="f%03d.txt" % n, data=b"entry %d\n" % n, aes=3, aes_password=PASSWORD)
                   for n in range(90)]
        entries[70]["aes_password"] = "another one"
        image = self.image("mixed", entries)
        for name, answer, left in (("right password", PASSWORD, 70), ("the other one", "another one", 0)):
            with self.subTest(name):
                code, err = self.extract("mixed", image, answers=answer + "\n")
                self.assertAborted(code, err, "Incorrect password specified")
                self.assertFiles({e["name"]: e["data"] for e in entries[:left]})

    def test_damaged_central_offsets(self):
        # The walk reads the local headers; the central directory only
        # tells the second thread where to look. Wrong offsets there cost
        # speed, not files.
        entries = [dict(name="f%03d.txt" % n, data=b"entry %d\n" % n, aes=3, aes_password=PASSWORD)
                   for n in range(80)]
        image = self.image("central", entries)
        layout = sfxtest.sfx_layout(image)
        for name, offset in (("one on", lambda at: at + 1), ("far out", lambda at: 0x7FFFFFF0)):
            with self.subTest(name):
                damaged = image
                for at in layout["central"]:
                    local = struct.unpack_from("<I", damaged, at + 42)[0]
                    damaged = sfxtest.patch(damaged, at + 42, "<I", offset(local))
                code, err = self.extract("central", damaged, answers=PASSWORD + "\n")
                self.assertEqual(code, 0, err)
                self.assertFiles({e["name"]: e["data"] for e in entries})


class LzmaTest(ExtractionCase):
    """LZMA entries (method 14): a damaged stream ends the run as a damaged
    deflate stream does, and an entry whose window would pass 64 MB ends it
    with a message naming the file."""

    def test_damaged_and_too_big(self):
        image = self.image("lzma", [dict(name="a.txt", data=A_TEXT),
                                    dict(name="c.txt", data=C_TEXT * 20, method=14)])
        c = sfxtest.sfx_layout(image)["entries"][1]
        code, err = self.extract("lzma", image)
        self.assertEqual(code, 0, err)
        self.assertFiles({"a.txt": A_TEXT, "c.txt": C_TEXT * 20})
        cases = [  # name, the image, what the message may say
            ("damaged stream", sfxtest.flip(image, c["data_at"] + 40), ("Zip file is damaged", "Bad CRC")),
            ("a 128 MB dictionary for 100 MB", sfxtest.patch(sfxtest.patch(image, c["at"] + 22, "<I", 100 << 20),
                                                              c["data_at"] + 5, "<I", 128 << 20),
             ("c.txt needs more memory to unzip than this self-extractor takes (64 MB).",)),
        ]
        for name, damaged, said in cases:
            with self.subTest(name):
                code, err = self.extract("lzma", damaged)
                self.assertEqual(code, 1, err)
                self.assertTrue(any(text in err for text in said), err)
                got = {n: d for n, d in sfxtest.snapshot(self.out).items() if d is not None}
                self.assertEqual(got.get("a.txt"), A_TEXT)
                # Nothing that passes for the file: gone, or kept damaged (a bad CRC)
                self.assertNotEqual(got.get("c.txt"), C_TEXT * 20)


class OutputPathTest(ExtractionCase):
    def test_path_length_limit(self):
        # The Unzip-to folder, given relative to the box, is composed with
        # its full path ("Z:" and the box's path): a name of `room`
        # characters composes a path of 32,767, the most the system takes,
        # and one a character longer a path of 32,768. The first reaches the
        # file system (which has no room for it here) and the message names
        # the path; the self-extractor refuses the second itself, naming the
        # entry. Both are cut to fit.
        folder = "p" * 60
        target = os.path.join(self.box, folder)
        room = 32767 - len(sfxtest.windows_path(target)) - 1
        names = {length: "n" * (length - 4) + ".txt" for length in (room, room + 1)}
        folders = {length: "f" * (length - 1) + "/" for length in (room, room + 1)}
        create_file, create_folder = ("Can't create output file: ", ""), ('Could not create "', '" - unzip operation cancelled.')
        cases = [  # name, entry name, message, path it names
            ("file path of 32,767", names[room], create_file, target + "/" + names[room]),
            ("file path of 32,768", names[room + 1], create_file, names[room + 1]),
            ("folder path of 32,767", folders[room], create_folder, target + "/" + folders[room][:-1]),
            ("folder path of 32,768", folders[room + 1], create_folder, folders[room + 1]),
        ]
        for name, entry, (before, after), named in cases:
            with self.subTest(name):
                data = b"" if entry.endswith("/") else C_TEXT
                entries = [dict(name="a.txt", data=A_TEXT), dict(name=entry, data=data)]
                code, err = self.extract("long", self.image("long", entries), "/auto", folder)
                self.assertTrue(os.path.isfile(os.path.join(target, "a.txt")))
                self.assertEqual(code, 1, err[-300:])
                self.assertTrue(err.endswith(ABORTED), err[-300:])
                sfxtest.assert_names_path(self, sfxtest.last_box(err), before, named, after)
                self.assertEqual(os.listdir(target), ["a.txt"])

    def test_cannot_create(self):
        cases = [  # name, entry, answer, message
            ("file where a folder is needed", "blocker/inner/x.txt", "",
             f'Could not create "{self.out}/blocker/inner" - unzip operation cancelled.'),
            ("file where a folder entry is needed", "blocker/inner/", "",
             f'Could not create "{self.out}/blocker/inner" - unzip operation cancelled.'),
            ("file as the parent of the output", "blocker/x.txt", "",
             f"Can't create output file: {self.out}/blocker/x.txt"),
            ("folder in place of the output", "folder", "y\n",
             f"Can't create output file: {self.out}/folder"),
        ]
        for name, entry, answer, message in cases:
            with self.subTest(name):
                entries = [dict(name="a.txt", data=A_TEXT),
                           dict(name=entry, data=b"" if entry.endswith("/") else C_TEXT),
                           dict(name="z.txt", data=A_TEXT)]
                path = self.place("blocked", self.image("blocked", entries))
                os.makedirs(os.path.join(self.out, "folder"))
                with open(os.path.join(self.out, "blocker"), "wb") as f:
                    f.write(b"in the way")
                code, err = self.run_in_box(path, "/auto", "out", answers=answer)
                self.assertAborted(code, err, message)
                self.assertFiles({"a.txt": A_TEXT, "blocker": b"in the way"})

    def test_disk_full(self):
        big = bytes(i * 31 & 0xFF for i in range(40000))
        cases = [("stored", 0), ("deflated", 8)]
        for name, method in cases:
            with self.subTest(name):
                entries = [dict(name="a.txt", data=A_TEXT),
                           dict(name="big.bin", data=big, method=method), dict(name="z.txt", data=A_TEXT)]
                code, err = self.extract("full", self.image("full", entries),
                                         preexec_fn=limit_file_size(10000))
                self.assertAborted(code, err, f"Error writing to {self.out}/big.bin.  Possible cause: disk full.")
                self.assertFiles({"a.txt": A_TEXT})

    def test_failed_close_ends_the_run_with_its_file(self):
        # Finished files are closed on a worker thread. A close that fails
        # (SFX_TEST_FAIL_CLOSE makes the native platform layer fail the
        # close of the file it names, as a system does that reports a write
        # it did behind) ends the run with that file's name, as if the run
        # had stopped there: that file and every later one are gone, a file
        # it was to replace keeps its old data, no temporary file stays.
        names = ["f%02d.txt" % n for n in range(70)]  # more than the worker takes at a time
        image = self.image("closing", [dict(name=n, data=A_TEXT + n.encode()) for n in names], "--overwrite")
        done = {n: A_TEXT + n.encode() for n in names}
        cases = [  # name, files there before, file whose close fails, files left
            ("third of seventy", {}, "f02.txt", {n: done[n] for n in names[:2]}),
            ("the last, at the run's end", {}, "f69.txt", {n: done[n] for n in names[:69]}),
            # The replacement of f01.txt is the run's first temporary file.
            ("a replacement", {"f01.txt": b"old"}, "~sfx0000.tmp", {"f00.txt": done["f00.txt"], "f01.txt": b"old"}),
        ]
        for name, before, failing, left in cases:
            with self.subTest(name):
                path = self.place("closing", image)
                os.makedirs(self.out)
                for file, data in before.items():
                    with open(os.path.join(self.out, file), "wb") as f:
                        f.write(data)
                shown = "f01.txt" if failing.startswith("~") else failing
                code, err = self.run_in_box(path, "/auto", "out",
                                            env=dict(os.environ, SFX_TEST_FAIL_CLOSE=failing))
                self.assertAborted(code, err, f"Error writing to {self.out}/{shown}.  Possible cause: disk full.")
                self.assertFiles(left)

    def test_overwrite_question(self):
        entries = [dict(name="a.txt", data=b"new a"), dict(name="b.txt", data=b"new b"),
                   dict(name="c.txt", data=b"new c")]
        old = {"a.txt": b"old a", "b.txt": b"old b"}
        cases = [  # name, builder options, answers, questions, message, files left
            ("yes to both", [], "y\nYes\n", 2, "3 file(s)", {"a.txt": b"new a", "b.txt": b"new b"}),
            ("default answer", [], "", 2, "3 file(s)", {"a.txt": b"new a", "b.txt": b"new b"}),
            ("no to both", [], "n\nN\n", 2, "1 file(s)", old),
            ("no, then yes", [], "no\ny\n", 2, "2 file(s)", {"a.txt": b"old a", "b.txt": b"new b"}),
            ("cancel", [], "c\n", 1, None, old),
            ("yes, then cancel", [], "y\nC\n", 2, None, {"a.txt": b"new a", "b.txt": b"old b"}),
            ("overwrite without asking", ["--overwrite"], "n\n", 0, "3 file(s)",
             {"a.txt": b"new a", "b.txt": b"new b"}),
        ]
        for name, options, answers, questions, result, left in cases:
            with self.subTest(name):
                path = self.place("again", self.image("again", entries, *options))
                os.makedirs(self.out)
                for file, data in old.items():
                    with open(os.path.join(self.out, file), "wb") as f:
                        f.write(data)
                code, err = self.run_in_box(path, "/auto", "out", answers=answers)
                self.assertEqual(err.count("already exists.  Overwrite file?\n[*Yes/No/Cancel] "),
                                 questions, err)
                if questions:
                    self.assertIn(box(f"File {self.out}/a.txt already exists.  Overwrite file?"), err)
                if result:
                    self.assertEqual(code, 0, err)
                    self.assertTrue(err.endswith(result + " unzipped successfully\n"), err)
                    left = dict(left, **{"c.txt": b"new c"})
                else:
                    self.assertEqual(code, 2, err)  # cancelled
                    self.assertTrue(err.endswith("] " + answers.splitlines()[-1] + "\n" + ABORTED), err)
                self.assertFiles(left)


    def test_failed_replacement_keeps_the_old_file(self):
        # The new data go to a temporary file that takes the old one's name
        # only once checked: whatever stops the entry leaves the old file as
        # it was, time included, and no temporary file behind.
        big = bytes(i * 31 & 0xFF for i in range(40000))
        entries = [dict(name="a.txt", data=A_TEXT), dict(name="b.bin", data=big, method=0),
                   dict(name="c.txt", data=C_TEXT, method=0, password=PASSWORD)]
        image = self.image("replace", entries, "--overwrite", "--no-crc")
        b = sfxtest.sfx_layout(image)["entries"][1]
        old = {"a.txt": b"old a", "b.bin": b"old b", "c.txt": b"old c"}
        b_failed = dict(old, **{"a.txt": A_TEXT})
        cases = [  # name, image, password, limit on file sizes, message, files left
            ("bad CRC", sfxtest.patch(image, b["at"] + 14, "<I", b["crc"] ^ 1), PASSWORD, None,
             f"ZIP damaged: file {self.out}/b.bin: Bad CRC {b['crc']:08x} (should be {b['crc'] ^ 1:08x}).  "
             "Possible cause: file transfer error.", b_failed),
            ("disk full", image, PASSWORD, 10000, f"Error writing to {self.out}/b.bin.  Possible cause: disk full.",
             b_failed),
            ("archive cut short", sfxtest.without_end_check(image)[:b["data_at"] + 5000], PASSWORD, None,
             f"Error reading {os.path.join(self.box, 'replace')}.  Possible cause: bad disk or file transfer "
             "error. <2>", b_failed),
            ("wrong password", image, "open sesame!", None, "Incorrect password specified",
             dict(b_failed, **{"b.bin": big})),
        ]
        for name, damaged, password, limit, message, left in cases:
            with self.subTest(name):
                path = self.place("replace", damaged)
                os.makedirs(self.out)
                for file, data in old.items():
                    with open(os.path.join(self.out, file), "wb") as f:
                        f.write(data)
                    os.utime(os.path.join(self.out, file), (1e9, 1e9))
                code, err = self.run_in_box(path, "/auto", "out", answers=password + "\n",
                                            preexec_fn=limit_file_size(limit) if limit else None)
                self.assertAborted(code, err, message)
                self.assertFiles(left)
                for file in old:
                    if left[file] == old[file]:
                        self.assertEqual(os.stat(os.path.join(self.out, file)).st_mtime, 1e9, file)


class UnsafeNameTest(ExtractionCase):
    REFUSED = ["../evil.txt", "a/../../evil.txt", "..\\evil.txt", "inside/../evil.txt", "../up/",
               "//evil.txt", "\\\\evil.txt", "C:evil.txt", "C:/evil.txt", "file:stream.txt",
               "CON", "nul.txt", "sub/com1", "LPT9.log", "con/x.txt", "Aux.tar.gz", "prn .txt",
               # characters no Windows file name may hold
               "a*.txt", "sub/what?.txt", "a<b>.txt", 'say"hi".txt', "pipe|x.txt", "tab\tx.txt",
               "esc\x1b[2J\x1b]0;title\x07.txt"]
    # How the message shows a name: control characters spelled out, so that
    # a name cannot drive the terminal.
    SHOWN = {"tab\tx.txt": "tab\\x09x.txt",
             "esc\x1b[2J\x1b]0;title\x07.txt": "esc\\x1b[2J\\x1b]0;title\\x07.txt"}
    ALLOWED = {  # name as stored -> where it lands under the folder
        "/etc/x": "etc/x", "\\lead.txt": "lead.txt", "./dot.txt": "dot.txt",
        "console.txt": "console.txt", "lpt10.txt": "lpt10.txt",
        "a..b.txt": "a..b.txt", "sub\\back.txt": "sub/back.txt",
    }

    def run_named(self, name):
        entries = [dict(name="good.txt", data=A_TEXT),
                   dict(name=name, data=b"" if name.endswith("/") else b"payload"),
                   dict(name="after.txt", data=C_TEXT)]
        path = self.place("names", self.image("names", entries))
        before = sfxtest.snapshot(self.ws.dir)
        code, err = self.run_in_box(path, "/auto", "out")
        after = sfxtest.snapshot(self.ws.dir)
        outside = {k: v for k, v in after.items() if not k.startswith(os.path.join("box", "out"))}
        self.assertEqual(outside, before)
        return code, err

    def test_refused(self):
        for name in self.REFUSED:
            with self.subTest(name):
                code, err = self.run_named(name)
                self.assertAborted(code, err, UNSAFE % self.SHOWN.get(name, name))
                self.assertNotIn("\x1b", err)
                self.assertFiles({"good.txt": A_TEXT})

    def test_allowed(self):
        for name, lands in self.ALLOWED.items():
            with self.subTest(name):
                code, err = self.run_named(name)
                self.assertEqual(code, 0, err)
                self.assertFiles({"good.txt": A_TEXT, lands: b"payload", "after.txt": C_TEXT})

    def test_peer_zip_slip_archives(self):
        folder = os.path.join(ARGS.peers, "snyk-zip-slip")
        archives = sorted(os.listdir(folder))  # a missing folder fails here
        self.assertLessEqual({"zip-slip.zip", "zip-slip-win.zip"}, set(archives), folder)
        for archive in archives:
            with self.subTest(archive):
                data = sfxtest.read(os.path.join(folder, archive))
                evil = sfxtest.zip_layout(data)["entries"][1]["name"]
                image = sfxtest.read(self.ws.build("slip", data))
                code, err = self.extract("slip", image)
                self.assertAborted(code, err, UNSAFE % evil)
                self.assertEqual(sorted(os.listdir(self.box)), ["out", "slip"])
                self.assertEqual(os.listdir(self.out), ["good.txt"])


class CommandLineTest(ExtractionCase):
    def test_auto_options(self):
        default = self.ws.path("default")
        cases = [  # builder options, arguments, asks for the folder, folder used
            ([], ["/auto"], False, default),
            ([], ["-AUTO"], False, default),
            ([], ["/Auto"], False, default),
            ([], ["/auto", "out"], False, "out"),
            ([], ["/autoout"], False, "OUT"),
            ([], ["/auto", "dir with blanks"], False, "dir with blanks"),
            ([], ["/auto", "dir", "with", "blanks"], False, "dir with blanks"),
            ([], ["x-auto"], True, "typed"),
            ([], ["/NOAUTO"], True, "typed"),
            (["--auto"], [], False, default),
            (["--auto"], ["/NOAUTO"], True, "typed"),
            (["--auto"], ["-noauto", "x"], True, "typed"),
        ]
        env = dict(os.environ, TMP=default)
        for options, arguments, asks, folder in cases:
            with self.subTest(options=options, arguments=arguments):
                path = self.place("cmd", self.image("cmd", [dict(name="a.txt", data=A_TEXT)], *options))
                shutil.rmtree(default, ignore_errors=True)
                code, err = self.run_in_box(path, *arguments, answers="typed\n", env=env)
                self.assertEqual(code, 0, err)
                self.assertEqual("Unzip to Folder: [" in err, asks, err)
                self.assertEqual(sfxtest.read(os.path.join(self.box, folder, "a.txt")), A_TEXT)

    def test_unknown_switches_are_refused(self):
        path = self.place("cmd", self.image("cmd", [dict(name="a.txt", data=A_TEXT)]))
        for arguments in (["/aut"], ["--auto"], ["/au"], ["/quiet", "/quite"], ["/log"]):
            with self.subTest(arguments=arguments):
                code, err = sfxtest.run_sfx(path, *arguments, answers="typed\n")
                self.assertEqual(code, 1, err)
                if "/quiet" in arguments:  # errors go to the exit status and the log only
                    self.assertEqual(err, "")
                else:
                    self.assertIn("Unknown switch: " + arguments[-1], err)
                    self.assertIn("Use /? to list the switches.", err)
                self.assertFalse(os.path.exists(os.path.join(self.box, "typed")))


class FileTimeTest(ExtractionCase):
    def setUp(self):
        super().setUp()
        self.saved_zone = os.environ.get("TZ")
        os.environ["TZ"] = "America/New_York"
        time.tzset()

    def tearDown(self):
        if self.saved_zone is None:
            os.environ.pop("TZ", None)
        else:
            os.environ["TZ"] = self.saved_zone
        time.tzset()
        super().tearDown()

    def test_dos_date_and_time_edges(self):
        words = sfxtest.dos_words
        cases = [  # name, time word, date word, local time given (None: the time of writing)
            ("summer", *words(2021, 7, 1, 12, 30, 10), (2021, 7, 1, 12, 30, 10)),
            ("winter", *words(2021, 1, 1, 8, 0, 58), (2021, 1, 1, 8, 0, 58)),
            ("date 0", 0, 0, (1980, 1, 1, 0, 0, 0)),
            ("time 0xFFFF", 0xFFFF, words(2020, 6, 15)[1], (2020, 6, 15, 23, 59, 58)),
            ("month 13", 0, words(2020, 13, 5)[1], (2020, 12, 5, 0, 0, 0)),
            ("month 0", 0, words(2020, 0, 5)[1], (2020, 1, 5, 0, 0, 0)),
            ("day 0", 0, words(2021, 3, 0)[1], (2021, 3, 1, 0, 0, 0)),
            ("hour 24", 24 << 11 | 30 << 5 | 5, words(2020, 1, 10)[1], (2020, 1, 10, 23, 30, 10)),
            ("minute 60", 10 << 11 | 60 << 5, words(2020, 1, 10)[1], (2020, 1, 10, 10, 59, 0)),
            ("29 February 2020", *words(2020, 2, 29, 6), (2020, 2, 29, 6, 0, 0)),
            ("last DOS date", *words(2107, 12, 31, 23, 59, 58), (2107, 12, 31, 23, 59, 58)),
            ("31 April", *words(2021, 4, 31, 12), None),
            ("29 February 2021", *words(2021, 2, 29, 12), None),
        ]
        image = self.image("times", [dict(name="a.txt", data=A_TEXT)])
        at = sfxtest.sfx_layout(image)["entries"][0]["at"]
        for name, time_word, date_word, expected in cases:
            with self.subTest(name):
                started = time.time()
                code, err = self.extract("times", sfxtest.patch(image, at + 10, "<HH", time_word, date_word))
                finished = time.time()
                self.assertEqual(code, 0, err)
                mtime = os.stat(os.path.join(self.out, "a.txt")).st_mtime
                if expected:
                    self.assertEqual(mtime, time.mktime(expected + (0, 0, -1)), time.ctime(mtime))
                else:
                    self.assertTrue(started - 1 <= mtime <= finished + 1, time.ctime(mtime))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--mksfx", required=True)
    parser.add_argument("--stub", required=True)
    parser.add_argument("--peers", help="ZIP files made by other projects",
                        default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                             os.pardir, "data", "peers"))
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
