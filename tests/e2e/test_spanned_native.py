"""Spanned sets with the native self-extractor: disks are folders that the
test swaps into the self-extractor's "drive" folder when a prompt asks for
them (the volume label of that drive is the folder's .windows-label)."""

import os
import random
import select
import shutil
import subprocess
import time
import unittest

import sfxtest

ARGS = None
INSERT = "Please insert disk %d in drive Z:."
NO_LABEL = ("The disk in the drive appears to be\nmissing or has an incorrect label.\n"
            "Insert disk number %d.")


class Drive:
    """The folder the self-extractor runs from, whose contents are the disk
    in the drive."""

    def __init__(self, path, name):
        self.path, self.name = path, name
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)

    def insert(self, disk_folder):
        for entry in os.listdir(self.path):
            if entry != self.name or not disk_folder:  # the running program's file may stay
                os.remove(os.path.join(self.path, entry))
        if not disk_folder:
            return
        for entry in os.listdir(disk_folder):
            # A new file under the old name: the running program keeps its own.
            target = os.path.join(self.path, entry)
            shutil.copy(os.path.join(disk_folder, entry), target + ".new")
            os.replace(target + ".new", target)


class Conversation:
    """Reads the self-extractor's standard error up to each prompt."""

    def __init__(self, argv):
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0,
                                        stdout=subprocess.DEVNULL)
        self.text = ""

    def expect(self, prompt, timeout=20):
        deadline = time.monotonic() + timeout
        while not self.text.endswith("] ") or prompt not in self.text:
            if not select.select([self.process.stderr], [], [], max(0, deadline - time.monotonic()))[0]:
                self.process.kill()
                raise AssertionError("no prompt %r within %ss, but:\n%s" % (prompt, timeout, self.text))
            byte = self.process.stderr.read(1)
            if not byte:
                raise AssertionError("no prompt %r in:\n%s" % (prompt, self.text))
            self.text += byte.decode("latin-1")
        at = self.text.rindex(prompt)
        seen, self.text = self.text[:at + len(prompt)], self.text[at + len(prompt):]
        return seen

    def answer(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()

    def finish(self):
        _, rest = self.process.communicate(timeout=60)
        return self.process.returncode, self.text + (rest or b"").decode("latin-1")


class SpannedTest(unittest.TestCase):
    def setUp(self):
        self.ws = sfxtest.Workspace(ARGS.mksfx, ARGS.stub)
        self.addCleanup(self.ws.close)
        self.disk_size = os.path.getsize(ARGS.stub) + 48 * 1024
        rng = random.Random(11)
        # Incompressible entries, stored: the set needs four disks, and the
        # big entry and the encrypted one each cross disk changes.
        self.files = {"a.bin": rng.randbytes(20000),
                      "big/b.bin": rng.randbytes(self.disk_size * 2),
                      "c.txt": b"after the big one\n",
                      "d.bin": rng.randbytes(self.disk_size // 2)}

    def make_set(self, *options, encrypt=()):
        entries = [dict(name=n, data=d, method=0, password="pw" if n in encrypt else None)
                   for n, d in self.files.items()]
        archive = sfxtest.raw_zip(entries) if encrypt else sfxtest.make_zip(self.files, 0)
        zip_path = self.ws.write("set.zip", archive)
        out = self.ws.path("set/setup.exe")
        shutil.rmtree(os.path.dirname(out), ignore_errors=True)
        os.makedirs(os.path.dirname(out))
        subprocess.run([ARGS.mksfx, "--stub", ARGS.stub, "--span", str(self.disk_size), *options,
                        "-o", out, zip_path], check=True, capture_output=True)
        disks = sorted(d for d in os.listdir(self.ws.path("set")) if d.startswith("disk"))
        self.assertGreaterEqual(len(disks), 3)
        return [self.ws.path("set/" + d) for d in disks]

    def start(self, disks, *arguments):
        self.drive = Drive(self.ws.path("drive"), "setup.EXE")
        self.drive.insert(disks[0])
        self.out = self.ws.path("out")
        exe = os.path.join(self.drive.path, "setup.EXE")
        return Conversation([exe, "/auto", self.out, *arguments])

    def feed_disks(self, talk, disks, first):
        """Inserts disks `first` onwards, each when its prompt asks for it."""
        for number in range(first, len(disks) + 1):
            talk.expect(INSERT % number)
            self.drive.insert(disks[number - 1])
            talk.answer("")

    def assertUnzipped(self, names=None):
        for name in names or self.files:
            self.assertEqual(sfxtest.read(os.path.join(self.out, name)), self.files[name], name)

    def test_every_disk_asked_for_in_turn(self):
        for options in ([], ["--exe-volumes"]):
            with self.subTest(options=options):
                disks = self.make_set(*options)
                talk = self.start(disks)
                self.feed_disks(talk, disks, 2)
                code, err = talk.finish()
                self.assertEqual(code, 0, err)
                self.assertIn("4 file(s) unzipped successfully", err)
                self.assertUnzipped()
                shutil.rmtree(self.out)

    def test_encrypted_entry_across_disks(self):
        disks = self.make_set(encrypt=("big/b.bin",))
        talk = self.start(disks)
        talk.answer("pw")
        self.feed_disks(talk, disks, 2)
        code, err = talk.finish()
        self.assertEqual(code, 0, err)
        self.assertUnzipped()

    def test_skipped_entry_spanning_disks(self):
        disks = self.make_set()
        os.makedirs(os.path.join(self.ws.path("out"), "big"))
        with open(os.path.join(self.ws.path("out"), "big", "b.bin"), "wb") as f:
            f.write(b"keep me")
        talk = self.start(disks)
        talk.expect("Overwrite file?")
        talk.answer("n")
        self.feed_disks(talk, disks, 2)
        code, err = talk.finish()
        self.assertEqual(code, 0, err)
        self.assertIn("3 file(s) unzipped successfully", err)
        self.assertEqual(sfxtest.read(os.path.join(self.out, "big", "b.bin")), b"keep me")
        self.assertUnzipped(["a.bin", "c.txt", "d.bin"])

    def test_wrong_disk_and_missing_label(self):
        disks = self.make_set()
        talk = self.start(disks)
        talk.expect(INSERT % 2)
        self.drive.insert(disks[2])  # disk 3 instead of 2: asked again
        talk.answer("")
        talk.expect(INSERT % 2)
        self.drive.insert(None)  # no disk at all: the label prompt
        talk.answer("")
        talk.expect(NO_LABEL % 2)
        talk.answer("r")  # still no disk: asked again
        talk.expect(NO_LABEL % 2)
        self.drive.insert(disks[1])
        talk.answer("retry")
        self.feed_disks(talk, disks, 3)
        code, err = talk.finish()
        self.assertEqual(code, 0, err)
        self.assertUnzipped()

    def test_unlabelled_first_disk_asked_for_once(self):
        # Start-up reads the set's settings from disk 1 and the run begins
        # on it: a disk 1 without a label, taken with Ignore, is asked for
        # once, not again when the run starts.
        for options in ([], ["--exe-volumes"]):
            with self.subTest(options=options):
                disks = self.make_set(*options)
                os.remove(os.path.join(disks[0], ".windows-label"))
                talk = self.start(disks)
                talk.expect(NO_LABEL % 1)
                talk.answer("i")
                # The drive still has no label when the run wants disk 2.
                seen = talk.expect(NO_LABEL % 2)
                self.assertNotIn(NO_LABEL % 1, seen)
                self.drive.insert(disks[1])
                talk.answer("r")
                self.feed_disks(talk, disks, 3)
                code, err = talk.finish()
                self.assertEqual(code, 0, err)
                self.assertUnzipped()
                shutil.rmtree(self.out)

    def test_label_prompt_ignore_and_abort(self):
        disks = self.make_set()
        for answer in ("i", "a"):
            with self.subTest(answer=answer):
                talk = self.start(disks)
                talk.expect(INSERT % 2)
                self.drive.insert(disks[1])
                os.remove(os.path.join(self.drive.path, ".windows-label"))
                talk.answer("")
                talk.expect(NO_LABEL % 2)
                talk.answer(answer)
                if answer == "i":
                    # Disk 2 is taken as it is; the next disk is unlabelled too.
                    talk.expect(NO_LABEL % 3)
                    self.drive.insert(disks[2])
                    talk.answer("r")
                    self.feed_disks(talk, disks, 4)
                code, err = talk.finish()
                if answer == "i":
                    self.assertEqual(code, 0, err)
                    self.assertUnzipped()
                else:
                    self.assertEqual(code, 2, err)  # Abort at the prompt: cancelled
                    self.assertTrue(err.endswith("Unzip Aborted\n"), err)
                    self.assertUnzipped(["a.bin"])
                shutil.rmtree(self.out)

if __name__ == "__main__":
    sfxtest.run_tests()
