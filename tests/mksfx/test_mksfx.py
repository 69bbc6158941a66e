#!/usr/bin/env python3
"""Tests of the builder mksfx, run through ctest: the
configuration block, the filled-in stub record, the PE payload section, and
the integrity checks. The header check and the stub CRC are recomputed by an
independent model of what the stub does at start-up (mksfx_testlib), and the
native stub is run on damaged self-extractors to see them refused.
"""
import os
import shutil
import stat
import subprocess
import zipfile
import io

import sfxtest
from mksfx_testlib import *  # noqa: F401,F403 (the shared makers and models)
from mksfx_testlib import ARGS, main


# --------------------------------------------------------------------- tests

class ConfigLimits(BuilderTest):
    def test_string_limits(self):
        cases = [("--folder", 260), ("--message", 513), ("--title", 64), ("--info", 511)]
        for option, limit in cases:
            with self.subTest(option):
                self.build(SAMPLE, option, "x" * limit)
                self.assertRefused(SAMPLE, f"{option} is {limit + 1} characters long", option, "x" * (limit + 1))

    def test_block_limit(self):
        # Each string within its limit, together more than the stub reads.
        self.assertRefused(SAMPLE, "at most 1256 are allowed together",
                           "--folder", "f" * 260, "--message", "m" * 513, "--title", "t" * 64, "--info", "i" * 450)


class FileErrors(BuilderTest):
    def test_each_names_its_path(self):
        # Every file the builder cannot use ends in "mksfx: PATH: reason"
        # and exit status 1, never in an uncaught exception.
        folder = self.path("a folder")
        os.mkdir(folder)
        archive = self.path("in.zip")
        self.write("in.zip", SAMPLE)
        missing = self.path("missing.zip")
        cases = [  # arguments, the path the message names
            (["-o", self.path("out.exe"), folder], folder),
            (["-o", self.path("out.exe"), missing], missing),
            (["--stub", folder, "-o", self.path("out.exe"), archive], folder),
            (["-o", os.path.join(missing, "out.exe"), archive], os.path.join(missing, "out.exe")),
        ]
        for arguments, path in cases:
            with self.subTest(arguments=arguments):
                stub = [] if "--stub" in arguments else ["--stub", ARGS.stubs[0]]
                run = subprocess.run([ARGS.mksfx, *stub, *arguments], capture_output=True, text=True,
                                     timeout=60)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertTrue(run.stderr.startswith("mksfx: %s: " % path), run.stderr)
                self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
                self.assertFalse(os.path.exists(self.path("out.exe")))


class RecordFields(BuilderTest):
    """The filled-in record, read back from the output of every stub."""

    def test_fields(self):
        options = ["--folder", "C:\\Target", "--message", "Unzip now?", "--title", "Demo",
                   "--info", "Built by the tests.", "--ask-first", "--ok-cancel", "--auto",
                   "--overwrite", "--title-window", "--no-archiver-button"]
        option_flags = (FLAG_HAS_TITLE | FLAG_ASK_FIRST | FLAG_ASK_OKCANCEL | FLAG_AUTO |
                        FLAG_OVERWRITE | FLAG_TITLE_WINDOW | FLAG_NO_ARCHIVER_BUTTON)
        for stub in all_stubs():
            with self.subTest(os.path.basename(stub)):
                out = self.build(SAMPLE, *options, stub=stub)
                is_pe = pe_offset(out) is not None
                r = read_record(out)
                self.assertEqual(r["flags"], option_flags | (FLAG_CRC_AFTER_HEADERS if is_pe else 0))
                self.assertEqual(out[r["config"]:r["archive"]],
                                 b"C:\\Target\0\0Unzip now?\0Demo\0Built by the tests.\0")
                self.assertEqual(out[r["archive"]:r["archive"] + len(SAMPLE)], SAMPLE)
                self.assertEqual(r["eocd"], r["archive"] + len(SAMPLE) - 22)
                self.assertEqual(out[r["eocd"]:r["eocd"] + 4], b"PK\x05\x06")
                self.assertEqual(r["total"], SAMPLE_TOTAL)
                self.assertEqual(r["marker"], 0xFFFF)
                self.assertEqual(r["reserved"], bytes(10))
                self.assertEqual(r["check"], header_check(out))
                self.assertNotEqual(r["check"], 0)
                self.assertEqual(r["crc"], stub_crc(out, r["archive"], r["flags"]))
                if not is_pe:
                    self.assertEqual(r["config"], os.path.getsize(stub))
                    self.assertEqual(len(out), r["archive"] + len(SAMPLE))
                self.assertEqual(stat.S_IMODE(os.stat(self.path("out.exe")).st_mode), 0o755)
                self.assertIsNone(zipfile.ZipFile(io.BytesIO(out)).testzip())

    def test_encrypted_and_no_crc(self):
        encrypted = raw_zip([entry("plain"), entry("secret", flags=1, data=bytes(12) + b"payload")])
        r = read_record(self.build(encrypted, "--no-crc"))
        self.assertTrue(r["flags"] & FLAG_ENCRYPTED)
        self.assertEqual(r["crc"], 0)
        r = read_record(self.build(SAMPLE))
        self.assertFalse(r["flags"] & (FLAG_ENCRYPTED | FLAG_HAS_TITLE))
        self.assertNotEqual(r["crc"], 0)

    def test_refusal_keeps_existing_output(self):
        self.build(SAMPLE)
        before = read(self.path("out.exe"))
        run = subprocess.run([ARGS.mksfx, "--stub", ARGS.stubs[0], "-o", self.path("out.exe"),
                              self.write("bad.zip", b"no archive")], capture_output=True)
        self.assertNotEqual(run.returncode, 0)
        self.assertEqual(read(self.path("out.exe")), before)


class PeOutput(BuilderTest):
    """A PE stub's output stays a well-formed image with the payload section."""

    def test_payload_section(self):
        for stub in self.pe_stubs():
            with self.subTest(os.path.basename(stub)):
                original = read(stub)
                out = self.build(SAMPLE, "--message", "hello", stub=stub)
                pe = pe_offset(out)
                opt = pe + 24
                before, after = sections(original), sections(out)
                self.assertEqual(len(after), len(before) + 1)
                self.assertEqual(after[:-1], before)
                new = after[-1]
                file_align, section_align = u32(out, opt + 36), u32(out, opt + 32)
                r = read_record(out)
                self.assertEqual(new["name"], b"_arcova_")
                self.assertEqual(new["flags"], 0x40000040)
                self.assertEqual(new["raw"], r["config"])
                self.assertEqual(new["raw"] % file_align, 0)
                self.assertEqual(new["rsize"] % file_align, 0)
                self.assertEqual(new["raw"] + new["rsize"], len(out))
                self.assertGreaterEqual(new["rsize"], r["archive"] - r["config"] + len(SAMPLE))
                self.assertEqual(out[r["archive"] + len(SAMPLE):], bytes(len(out) - r["archive"] - len(SAMPLE)))
                self.assertEqual(new["vsize"], r["archive"] - r["config"])
                last_end = max(s["va"] + (s["vsize"] or s["rsize"]) for s in before)
                self.assertEqual(new["va"] % section_align, 0)
                self.assertGreaterEqual(new["va"], last_end)
                self.assertEqual(u32(out, opt + 56), new["va"] + -(-new["vsize"] // section_align) * section_align)
                self.assertEqual(u32(out, opt + 8), u32(original, opt + 8) + new["rsize"])
                self.assertEqual(u32(out, opt + 64), pe_checksum(out))
                # Nothing of the stub moves: its import, resource and
                # relocation directories point where they did.
                self.assertEqual(out[opt + 96:opt + 96 + 16 * 8], original[opt + 96:opt + 96 + 16 * 8])
                self.assertEqual(out[:new["raw"]][len(original):], bytes(new["raw"] - len(original)))
                objdump = shutil.which("i686-w64-mingw32-objdump")
                if objdump:
                    listing = subprocess.run([objdump, "-h", self.path("out.exe")], capture_output=True,
                                             text=True, check=True).stdout
                    self.assertIn("_arcova_", listing)

    def test_stub_refusals(self):
        for stub in self.pe_stubs():
            with self.subTest(os.path.basename(stub)):
                original = read(stub)
                self.assertRefused(SAMPLE, "bytes behind its last section", stub=self.stub_copy(original + b"x" * 10))
                crowded = bytearray(original)
                free = sections(original)[-1]["header"] + 40
                crowded[free + 4] = 0xCC  # something lives behind the section table
                self.assertRefused(SAMPLE, "no room for another section header", stub=self.stub_copy(crowded))


class StubRecordSearch(BuilderTest):
    def test_magic_missing_or_twice(self):
        for stub in all_stubs():
            if pe_offset(read(stub)):
                continue
            with self.subTest(os.path.basename(stub)):
                data = read(stub)
                without = self.stub_copy(data.replace(MAGIC, b"QVL\x01sfx\x03"))
                twice = self.stub_copy(data + MAGIC + bytes(RECORD_SIZE - 8))
                self.assertRefused(SAMPLE, "no stub record", stub=without)
                self.assertRefused(SAMPLE, "magic twice", stub=twice)


class TamperDetection(BuilderTest):
    """Every byte mksfx writes into a self-extractor, and the stub in front
    of them, is covered by the stub CRC or the header check: the native stub
    refuses a file with any of them changed. (The Windows stub's image,
    including the fields that signing rewrites, is tested under Wine.)"""

    def run_stub(self, name, image):
        path = self.write(name, image)
        os.chmod(path, 0o755)
        run = subprocess.run([path, "-info"], stdin=subprocess.DEVNULL, capture_output=True,
                             text=True, errors="replace", timeout=60, cwd=self.dir)
        return run.returncode, run.stderr

    def test_changed_bytes_are_refused(self):
        options = ["--folder", "C:\\Target", "--message", "hi", "--title", "T", "--info", "intact"]
        checked = self.build(SAMPLE, *options, stub=ARGS.native_stub)
        unchecked = self.build(SAMPLE, "--no-crc", *options, stub=ARGS.native_stub)
        r = read_record(checked)
        self.assertEqual(read_record(unchecked)["at"], r["at"])
        section_table = u32(checked, 0x28)  # ELF e_shoff: never loaded, so safe to change
        config = checked[r["config"]:r["archive"]]
        strings = {"folder": b"C:\\Target", "message": b"hi", "title": b"T", "info": b"intact"}

        cases = [  # what is changed, the file, where, the message (None: -info shows "intact")
            ("nothing", checked, None, None),
            ("ELF header", checked, 10, sfxtest.HEADER_CORRUPT),
            ("section table", checked, section_table + 5, sfxtest.HEADER_CORRUPT),
            *((f"record {field}", checked, r["at"] + offset, sfxtest.HEADER_CORRUPT)
              for field, offset in [("stub CRC", 8), ("archive offset", 12), ("configuration offset", 16),
                                    ("end record offset", 20), ("total size", 24), ("flags", 29),
                                    ("reserved bytes", 35), ("completion marker", 42),
                                    ("header check", 54)]),
            *((f"configuration {name}", checked, r["config"] + config.index(text + b"\0"),
               sfxtest.HEADER_CORRUPT) for name, text in strings.items()),
            # Without the stub CRC only the header check is left.
            ("nothing, no CRC", unchecked, None, None),
            ("ELF header, no CRC", unchecked, 10, sfxtest.ARCHIVE_DAMAGED),
            ("record header check, no CRC", unchecked, r["at"] + 54, sfxtest.ARCHIVE_DAMAGED),
            ("section table, no CRC", unchecked, section_table + 5, None),
        ]
        for name, image, at, message in cases:
            with self.subTest(name):
                code, err = self.run_stub("tampered", image if at is None else sfxtest.flip(image, at))
                if message:
                    self.assertEqual((code, err), (1, f"{sfxtest.CAPTION}: {message}\n"))
                else:
                    self.assertEqual((code, err), (0, f"{sfxtest.CAPTION}: intact\n"))


if __name__ == "__main__":
    main()
