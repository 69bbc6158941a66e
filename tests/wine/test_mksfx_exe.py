"""The Windows builder, mksfx.exe, under Wine: it packs a folder whose names
are not ASCII (one outside the Basic Multilingual Plane, a surrogate pair in
UTF-16), with an empty folder and an empty file, given by a path that is not
ASCII either; the Windows stub it finds beside itself unzips the result
byte for byte with the times of the files; its --verify passes the result
and fails it once an entry's data is damaged, and so on the LZMA entries of a
Linux build (mksfx.exe itself has no --lzma). Its entries are those the
Linux builder writes for the same folder, but for the compressed data
(zlib here, libdeflate there)."""

import os
import shutil
import subprocess
import unittest
import zipfile

import sfxtest
import winetest
from sfxdialog import files_under, windows_path

ARGS = None
# Wine gives a program its arguments from UTF-8 only in a UTF-8 locale.
UTF8_LOCALE = {"LANG": "C.UTF-8"}
EPOCH = sfxtest.SOURCE_TIME + 3600


def entry_fields(path):
    """What the builder decides for each entry, all but the packed data:
    name, flags, DOS time, CRC, size, made-by and external attributes."""
    with zipfile.ZipFile(path) as z:
        return [(i.orig_filename, i.flag_bits, i.date_time, i.CRC, i.file_size, i.create_system,
                 i.create_version, i.external_attr) for i in z.infolist()]


class MksfxExeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wine = winetest.WineSession(ARGS.work, ARGS.driver).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.wine.close()

    def setUp(self):
        self.ws = sfxtest.Workspace(ARGS.mksfx, None)
        self.addCleanup(self.ws.close)

    def mksfx_exe(self, *arguments, env=None):
        program = self.wine.start(ARGS.mksfx_exe, *arguments, cwd=self.ws.dir, env=dict(UTF8_LOCALE, **(env or {})))
        code = program.wait(timeout=120)
        return code, program.stdout, program.stderr

    def test_folder_to_self_extractor_and_back(self):
        src = self.ws.path("Quelle-日本語")
        files = sfxtest.sample_tree(src)
        extra = {"emoji-😀.txt": "outside the BMP\n".encode()}
        sfxtest.write_tree(src, extra)
        files.update(extra)
        sfx = self.ws.path("Setup-é.exe")

        # No --stub: the Windows stub beside mksfx.exe is taken.
        code, out, err = self.mksfx_exe("-o", windows_path(sfx), windows_path(src))
        self.assertEqual(code, 0, err)
        unzipped = self.ws.path("out")
        self.assertEqual(self.wine.start(sfx, "/auto", windows_path(unzipped)).wait(), 0)
        got = files_under(unzipped)
        self.assertEqual({name: data for name, (data, _) in got.items()}, files)
        for name, (_, when) in got.items():
            self.assertEqual(when, int(os.stat(os.path.join(src, name)).st_mtime), name)
        self.assertTrue(os.path.isdir(os.path.join(unzipped, "empty", "folder")))

        code, out, err = self.mksfx_exe("--verify", windows_path(sfx))
        self.assertEqual(code, 0, out + err)
        self.assertIn("every CRC matches", out)

        # Damage inside an entry's deflated data: the decoder must notice.
        image = sfxtest.read(sfx)
        lines = next(e for e in sfxtest.sfx_layout(image)["entries"] if e["name"] == "text/lines.txt")
        self.assertEqual(lines["method"], 8)
        damaged = self.ws.write("damaged.exe", sfxtest.flip(image, (lines["data_at"] + lines["data_end"]) // 2))
        code, out, err = self.mksfx_exe("--verify", windows_path(damaged))
        self.assertEqual(code, 1, out + err)
        self.assertIn("text/lines.txt", out + err)

        # Built again over the first (the output is replaced), with times in
        # UTC: every entry as the Linux builder writes it.
        epoch = {"SOURCE_DATE_EPOCH": str(EPOCH)}
        code, out, err = self.mksfx_exe("-o", windows_path(sfx), windows_path(src), env=epoch)
        self.assertEqual(code, 0, err)
        native = self.ws.path("native.exe")
        subprocess.run([ARGS.mksfx, "--stub", ARGS.stub, "-o", native, src], check=True, capture_output=True,
                       env=dict(os.environ, **epoch))
        self.assertEqual(entry_fields(sfx), entry_fields(native))

    def test_publisher_resources_as_the_linux_builder_writes_them(self):
        # The same byte work on both systems: an archive goes in as it is,
        # so the two self-extractors are the same file.
        archive = self.ws.write("in.zip", sfxtest.make_zip({"a.txt": b"alpha\n" * 100}))
        ico = self.ws.write("app.ico", sfxtest.make_ico([(32, 0x3050A0), (16, 0xA05030)]))
        options = ["--icon", "app.ico", "--version-info", "ProductName=Démo 製品 😀",
                   "--version-info", "FileVersion=1.2.3", "--admin", "--no-archiver-button"]
        code, out, err = self.mksfx_exe(*options, "-o", "win.exe", "in.zip")
        self.assertEqual(code, 0, err)
        subprocess.run([ARGS.mksfx, "--stub", ARGS.stub, *options, "-o", "linux.exe", archive], check=True,
                       capture_output=True, cwd=self.ws.dir)
        self.assertEqual(sfxtest.read(self.ws.path("win.exe")), sfxtest.read(self.ws.path("linux.exe")))
        code, out, err = self.mksfx_exe("--list", "win.exe")
        self.assertEqual(code, 0, err)
        out = out.replace("\r\n", "\n")
        self.assertIn('Version:  ProductName = "Démo 製品 😀"\n', out)
        self.assertIn("Level:    requireAdministrator\n", out)
        # A bad icon: one line and status 2 there too.
        self.ws.write("bad.ico", b"\0\0\1\0\1\0" + bytes(10))
        code, out, err = self.mksfx_exe("--icon", "bad.ico", "-o", "bad.exe", "in.zip")
        self.assertEqual((code, err.count("\n")), (2, 1), err)
        self.assertIn("bad.ico: the icon file is cut short", err)

    def test_password(self):
        # AES entries from the system's CNG, with salts from its random
        # source: 7z opens them with the password (a non-ASCII one, taken as
        # UTF-8), and --verify checks them with the stub's own AES code and
        # catches a changed byte of an authentication code. --zipcrypto
        # entries open in zipfile.
        files = {"plan.txt": b"the plan\n" * 100, "noise.bin": os.urandom(5000), "empty.txt": b""}
        sfxtest.write_tree(self.ws.path("secret"), files)
        password = "s3cret ☃"
        self.ws.write("pw.txt", password.encode() + b"\n")
        code, out, err = self.mksfx_exe("--password-file", "pw.txt", "-o", "enc.exe", "secret")
        self.assertEqual(code, 0, err)
        code, out, err = self.mksfx_exe("--verify", "--password-file", "pw.txt", "enc.exe")
        self.assertEqual(code, 0, out + err)
        self.assertIn("every CRC matches, 3 authentication codes match", out)

        image = sfxtest.read(self.ws.path("enc.exe"))
        layout = sfxtest.sfx_layout(image)
        self.assertEqual({e["method"] for e in layout["entries"]}, {99})
        self.assertEqual(len({image[e["data_at"]:e["data_at"] + 16] for e in layout["entries"]}), 3)
        if shutil.which("7z"):
            out = self.ws.path("7z")
            # -tzip: the archive inside the PE image, not the image's sections.
            r = subprocess.run(["7z", "x", "-tzip", "-y", "-p" + password, "-o" + out, self.ws.path("enc.exe")],
                               capture_output=True, env=dict(os.environ, LC_ALL="C.UTF-8"), timeout=120)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertEqual({k: v for k, v in sfxtest.snapshot(out).items() if v is not None}, files)

        plan = next(e for e in layout["entries"] if e["name"] == "plan.txt")
        self.ws.write("damaged.exe", sfxtest.flip(image, plan["data_end"] - 1))
        code, out, err = self.mksfx_exe("--verify", "--password-file", "pw.txt", "damaged.exe")
        self.assertEqual(code, 1, out + err)
        self.assertIn("'plan.txt': the authentication code does not match", err)

        self.ws.write("pw.txt", b"s3cret\n")
        code, out, err = self.mksfx_exe("--password-file", "pw.txt", "--zipcrypto", "-o", "old.exe", "secret")
        self.assertEqual(code, 0, err)
        with zipfile.ZipFile(self.ws.path("old.exe")) as z:
            self.assertEqual({i.compress_type for i in z.infolist()}, {zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED})
            self.assertEqual(z.read("plan.txt", pwd=b"s3cret"), files["plan.txt"])
        code, out, err = self.mksfx_exe("--verify", "--password-file", "pw.txt", "old.exe")
        self.assertEqual(code, 0, out + err)

    def test_output_inside_the_packed_folder(self):
        # The folder the output goes into, named the Windows ways, is found
        # to be the packed one: the output stays out with a note, whether
        # this build writes it or an earlier one left it there.
        cases = [  # folder, output, the folder as given
            ("src0", "src0\\setup.exe", "src0"),
            ("src1", windows_path(self.ws.path("src1")) + "\\setup.exe", windows_path(self.ws.path("src1"))),
            ("src2", "src2/setup.exe", "src2\\"),
        ]
        for folder, out, given in cases:
            with self.subTest(out):
                sfxtest.write_tree(self.ws.path(folder), {"a.txt": b"a\n"})
                for _ in range(2):
                    code, _, err = self.mksfx_exe("-o", out, given)
                    self.assertEqual(code, 0, err)
                    self.assertIn("mksfx: note: %s: the output file lies in %s, which is packed; it is left out "
                                  "of the archive" % (out, given), err)
                    self.assertEqual([e[0] for e in entry_fields(self.ws.path(folder + "/setup.exe"))], ["a.txt"])

    def test_verify_lzma_entries(self):
        # mksfx.exe writes no LZMA, but checks the LZMA entries of a build of
        # the Linux builder (with the stub's own decoder), and finds damage.
        sfxtest.write_tree(self.ws.path("src"), {"records.txt": b"".join(b"record %6d\n" % n for n in range(20000))})
        sfx = self.ws.path("lzma.exe")
        subprocess.run([ARGS.mksfx, "--lzma", "--stub", ARGS.stub, "-o", sfx, self.ws.path("src")], check=True)
        with zipfile.ZipFile(sfx) as z:
            info = z.getinfo("records.txt")
        self.assertEqual(info.compress_type, zipfile.ZIP_LZMA)
        image = bytearray(sfxtest.read(sfx))
        image[info.header_offset + 30 + len("records.txt") + 100] ^= 0x20
        with open(self.ws.path("damaged.exe"), "wb") as f:
            f.write(image)
        cases = [  # self-extractor, exit status, what --verify says
            ("lzma.exe", 0, "entries: ok (1 decoded, 280000 bytes, every CRC matches)"),
            ("damaged.exe", 1, "'records.txt': "),
        ]
        for name, status, message in cases:
            with self.subTest(name):
                code, out, err = self.mksfx_exe("--verify", name)
                self.assertEqual(code, status, out + err)
                self.assertIn(message, out + err)

    def test_refused(self):
        sfxtest.write_tree(self.ws.path("src"), {"a.txt": b"a\n"})
        cases = [  # arguments, exit status, what the message says
            (["--best", "-o", "x.exe", "src"], 2, "--best needs Zopfli"),
            (["--lzma", "-o", "x.exe", "src"], 2, "mksfx: --lzma needs an LZMA encoder, which this build of mksfx "
                                                  "does not have; the Linux build of mksfx compresses with LZMA\r\n"),
            (["-o", "x.exe", "missing"], 1, "mksfx: missing: "),
            (["-o", "x.exe", "NUL"], 1, "the name is that of a Windows device"),
        ]
        for arguments, status, message in cases:
            with self.subTest(arguments):
                code, out, err = self.mksfx_exe(*arguments)
                self.assertEqual(code, status, err)
                self.assertIn(message, err)
                self.assertFalse(os.path.exists(self.ws.path("x.exe")))


if __name__ == "__main__":
    ARGS, rest = winetest.parse_args("--mksfx-exe", "--mksfx", "--stub")
    unittest.main(argv=rest)
