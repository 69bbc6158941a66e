"""Payload size and build time of mksfx next to the ZIP writers publishers
use, on the benchmark corpus (bench/make_corpus.py).

    python3 bench/builder_bench.py [--megabytes 50] [--no-best]

Each tool packs the corpus folder once (after a warm-up read of the
corpus); the table gives the payload (for mksfx the archive behind the
stub and configuration, for the others the whole .zip), its ratio to
`zip -9`'s, the wall time and the CPU time of the tool and its children.
Every archive is checked with `unzip -tq`, and mksfx's with --verify.
"""

import argparse
import os
import resource
import shutil
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def cpu_of_children():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def timed(command, cwd):
    cpu, wall = cpu_of_children(), time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - wall, cpu_of_children() - cpu


def payload_of_sfx(path):
    """Bytes of the archive inside a self-extractor: from the record's
    archive offset to the end of the end record."""
    data = open(path, "rb").read()
    at = data.find(b"QVL\x01sfx\x02")
    archive, eocd = struct.unpack_from("<I", data, at + 12)[0], struct.unpack_from("<I", data, at + 20)[0]
    comment = struct.unpack_from("<H", data, eocd + 20)[0]
    return eocd + 22 + comment - archive


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/native")
    parser.add_argument("--work", default="build/bench/builder")
    parser.add_argument("--megabytes", type=int, default=50)
    parser.add_argument("--no-best", action="store_true", help="leave out mksfx --best (the slow one)")
    args = parser.parse_args()

    work = os.path.abspath(args.work)
    corpus = os.path.join(work, f"corpus-{args.megabytes}")
    if not os.path.isdir(corpus):
        subprocess.run([sys.executable, os.path.join(HERE, "make_corpus.py"), corpus,
                        "--megabytes", str(args.megabytes)], check=True)
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    mksfx = os.path.abspath(os.path.join(args.build, "mksfx"))
    stub = os.path.abspath(os.path.join(args.build, "sfxstub"))
    size = sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(corpus) for f in files)
    count = sum(len(files) for _, _, files in os.walk(corpus))
    subprocess.run(["tar", "cf", "/dev/null", "."], cwd=corpus)  # warm the page cache

    tools = [  # name, command run in the corpus folder, output, is a self-extractor
        ("mksfx --fast", [mksfx, "--stub", stub, "--fast", "-o", f"{out}/fast.sfx", "."], "fast.sfx", True),
        ("mksfx", [mksfx, "--stub", stub, "-o", f"{out}/default.sfx", "."], "default.sfx", True),
        ("mksfx --best", [mksfx, "--stub", stub, "--best", "-o", f"{out}/best.sfx", "."], "best.sfx", True),
        ("zip -9", ["zip", "-q", "-9", "-r", "-X", f"{out}/zip.zip", "."], "zip.zip", False),
        ("7z -tzip -mx=9", ["7z", "a", "-tzip", "-mx=9", "-bd", "-bso0", f"{out}/7z.zip", "."], "7z.zip", False),
        ("bsdtar --format zip", ["bsdtar", "-cf", f"{out}/bsdtar.zip", "--format", "zip",
                                 "--options", "zip:compression-level=9", "."], "bsdtar.zip", False),
    ]
    if args.no_best:
        tools = [t for t in tools if t[0] != "mksfx --best"]
    rows = []
    for name, command, output, sfx in tools:
        if not shutil.which(command[0]):
            print(f"{name}: {command[0]} not found, skipped", file=sys.stderr)
            continue
        wall, cpu = timed(command, corpus)
        path = os.path.join(out, output)
        payload = payload_of_sfx(path) if sfx else os.path.getsize(path)
        check = [mksfx, "--verify", path] if sfx else ["unzip", "-tq", path]
        subprocess.run(check, check=True, stdout=subprocess.DEVNULL)
        rows.append((name, payload, wall, cpu))

    reference = next((r[1] for r in rows if r[0] == "zip -9"), None)
    print(f"corpus: {size:,} bytes in {count:,} files ({corpus}), {os.cpu_count()} processors")
    print(f"{'tool':<22}{'payload':>14}{'vs zip -9':>11}{'wall s':>9}{'CPU s':>9}")
    for name, payload, wall, cpu in rows:
        ratio = f"{payload / reference:.4f}" if reference else "-"
        print(f"{name:<22}{payload:>14,}{ratio:>11}{wall:>9.2f}{cpu:>9.2f}")


if __name__ == "__main__":
    main()
