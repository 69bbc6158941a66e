"""Peak memory of the native self-extractor on a 1 MiB and a 1 GiB archive:
the buffers are fixed, so the two peaks should be within 1 MiB.

    python3 bench/memory_bench.py [--build build/native] [--work build/bench/mem]
"""

import argparse
import os
import random
import shutil
import subprocess
import zipfile


def make_archive(path, total):
    """Incompressible data in entries of 64 MiB, so the archive is as big as
    its contents."""
    if os.path.exists(path):
        return
    chunk = random.Random(1).randbytes(1 << 20)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        done = index = 0
        while done < total:
            size = min(total - done, 64 << 20)
            with z.open("f%03d.bin" % index, "w") as f:
                for at in range(0, size, 1 << 20):
                    f.write(chunk[: min(1 << 20, size - at)])
            done += size
            index += 1


def peak_kib(argv):
    """Runs argv; returns its peak resident size in KiB. GNU time measures
    it: a child of this process would count Python's own pages, which a
    fork copies before the exec."""
    done = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise SystemExit("%s failed: %s" % (argv[0], done.stderr))
    return int(done.stderr.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/native")
    parser.add_argument("--work", default="build/bench/mem")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    peaks = {}
    for name, size in (("1 MiB", 1 << 20), ("1 GiB", 1 << 30)):
        archive = os.path.join(args.work, "%d.zip" % size)
        make_archive(archive, size)
        sfx = archive[:-4] + "-sfx"
        subprocess.run([os.path.join(args.build, "mksfx"), "--stub",
                        os.path.join(args.build, "sfxstub"), "-o", sfx, archive], check=True)
        out = os.path.abspath(os.path.join(args.work, "out"))
        shutil.rmtree(out, ignore_errors=True)
        peaks[name] = peak_kib([os.path.abspath(sfx), "/auto", out])
        shutil.rmtree(out, ignore_errors=True)
        print("%s archive (%d bytes): peak resident size %d KiB" % (
            name, os.path.getsize(archive), peaks[name]))
    print("difference: %d KiB" % (peaks["1 GiB"] - peaks["1 MiB"]))


if __name__ == "__main__":
    main()
