"""Payload size and build time of mksfx next to the ZIP writers publishers
use, on the benchmark corpus (bench/make_corpus.py) or an installer-like
one made of real software.

    python3 bench/builder_bench.py [--megabytes 50] [--corpus generated|installer]
                                   [--tools NAME,...] [--no-best] [--extract RUNS]

Each tool packs the corpus folder once (after a warm-up read of the
corpus); the table gives the payload (for mksfx the archive behind the
stub and configuration, for the others the whole archive), its ratio to
`zip -9`'s, the wall time and the CPU time of the tool and its children.
Every archive is checked (`unzip -tq`, `7z t` for what unzip does not
read, mksfx --verify for mksfx's).

--corpus installer packs real software instead: the .dll files of Wine's
32-bit Windows folder (/usr/lib/i386-linux-gnu/wine/i386-windows), the
first 130 MB of them in name order, and Debian's Python standard library
(/usr/lib/python3.11) without its compiled caches, copied once under --work.

--tools keeps only the rows named (as printed, e.g. "zip -9,mksfx,mksfx
--lzma"); the LZMA rows of 7z (ZIP with method 14, and its own solid
format for reference) are in the default set.

--extract RUNS then unpacks each self-extractor mksfx built with the native
self-extractor (`SFX /auto FOLDER`, onto /dev/shm where there is one),
best of RUNS, and prints its wall and CPU time and their ratio to the
default (deflate) build's.
"""

import argparse
import os
import resource
import tempfile
import shutil
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def cpu_of_children():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def timed(command, cwd, quiet=False):
    cpu, wall = cpu_of_children(), time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL if quiet else None)
    return time.perf_counter() - wall, cpu_of_children() - cpu


def payload_of_sfx(path):
    """Bytes of the archive inside a self-extractor: from the record's
    archive offset to the end of the end record."""
    data = open(path, "rb").read()
    at = data.find(b"QVL\x01sfx\x02")
    archive, eocd = struct.unpack_from("<I", data, at + 12)[0], struct.unpack_from("<I", data, at + 20)[0]
    comment = struct.unpack_from("<H", data, eocd + 20)[0]
    return eocd + 22 + comment - archive


WINE_DLLS = "/usr/lib/i386-linux-gnu/wine/i386-windows"
WINE_MEGABYTES = 130
PYTHON_LIBRARY = "/usr/lib/python3.11"  # Debian's Python


def installer_corpus(folder):
    """Copies Wine's DLLs (the first WINE_MEGABYTES in name order) and
    Python's standard library (no caches) into `folder`, once."""
    if os.path.isdir(folder):
        return
    temporary = folder + ".part"
    shutil.rmtree(temporary, ignore_errors=True)
    os.makedirs(os.path.join(temporary, "wine"))
    total = 0
    for name in sorted(os.listdir(WINE_DLLS)):
        path = os.path.join(WINE_DLLS, name)
        if not name.endswith(".dll") or not os.path.isfile(path):
            continue
        total += os.path.getsize(path)
        if total > WINE_MEGABYTES << 20:
            break
        shutil.copyfile(path, os.path.join(temporary, "wine", name))
    shutil.copytree(PYTHON_LIBRARY, os.path.join(temporary, "python"), symlinks=False,
                    ignore=shutil.ignore_patterns("__pycache__", "site-packages", "dist-packages", "*.pyc"))
    for root, _, files in os.walk(temporary):  # what mksfx and zip take alike
        for name in files:
            path = os.path.join(root, name)
            if os.path.islink(path) or not os.path.isfile(path):
                os.remove(path)
    os.rename(temporary, folder)


def extraction_times(rows, out, runs):
    """Unpacks each native self-extractor, best of `runs`; returns {name: (wall, CPU)}."""
    base = "/dev/shm" if os.path.isdir("/dev/shm") else out
    times = {}
    for name, path in rows:
        best = None
        for _ in range(runs):
            target = tempfile.mkdtemp(prefix="builder-bench-", dir=base)
            try:
                wall, cpu = timed([path, "/auto", target], out, quiet=True)
            finally:
                shutil.rmtree(target)
            if best is None or wall < best[0]:
                best = (wall, cpu)
        times[name] = best
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/native")
    parser.add_argument("--work", default="build/bench/builder")
    parser.add_argument("--megabytes", type=int, default=50)
    parser.add_argument("--corpus", choices=("generated", "installer"), default="generated")
    parser.add_argument("--tools", help="the rows to run, comma-separated, as printed")
    parser.add_argument("--no-best", action="store_true", help="leave out mksfx --best (the slow one)")
    parser.add_argument("--extract", type=int, default=0, metavar="RUNS",
                        help="also time the native self-extractors' unpacking, best of RUNS")
    args = parser.parse_args()

    work = os.path.abspath(args.work)
    if args.corpus == "installer":
        corpus = os.path.join(work, "corpus-installer")
        installer_corpus(corpus)
    else:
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
        ("mksfx --lzma", [mksfx, "--stub", stub, "--lzma", "-o", f"{out}/lzma.sfx", "."], "lzma.sfx", True),
        ("mksfx --best", [mksfx, "--stub", stub, "--best", "-o", f"{out}/best.sfx", "."], "best.sfx", True),
        ("zip -9", ["zip", "-q", "-9", "-r", "-X", f"{out}/zip.zip", "."], "zip.zip", False),
        ("7z -tzip -mx=9", ["7z", "a", "-tzip", "-mx=9", "-bd", "-bso0", f"{out}/7z.zip", "."], "7z.zip", False),
        ("bsdtar --format zip", ["bsdtar", "-cf", f"{out}/bsdtar.zip", "--format", "zip",
                                 "--options", "zip:compression-level=9", "."], "bsdtar.zip", False),
        ("7z -tzip -m0=LZMA -mx=9", ["7z", "a", "-tzip", "-m0=LZMA", "-mx=9", "-bd", "-bso0", f"{out}/7z-lzma.zip",
                                     "."], "7z-lzma.zip", False),
        ("7z -t7z -mx=9 (solid)", ["7z", "a", "-t7z", "-mx=9", "-bd", "-bso0", f"{out}/7z.7z", "."], "7z.7z", False),
    ]
    if args.no_best:
        tools = [t for t in tools if t[0] != "mksfx --best"]
    if args.tools:
        wanted = [t.strip() for t in args.tools.split(",")]
        unknown = set(wanted) - {t[0] for t in tools}
        if unknown:
            sys.exit("unknown tools: " + ", ".join(sorted(unknown)))
        tools = [t for t in tools if t[0] in wanted]
    rows = []
    for name, command, output, sfx in tools:
        if not shutil.which(command[0]):
            print(f"{name}: {command[0]} not found, skipped", file=sys.stderr)
            continue
        wall, cpu = timed(command, corpus)
        path = os.path.join(out, output)
        payload = payload_of_sfx(path) if sfx else os.path.getsize(path)
        check = ([mksfx, "--verify", path] if sfx else ["unzip", "-tq", path] if "LZMA" not in name and
                 "-t7z" not in name else ["7z", "t", path])
        subprocess.run(check, check=True, stdout=subprocess.DEVNULL)
        rows.append((name, payload, wall, cpu))
        print(f"{name}: {payload:,} bytes in {wall:.1f} s", file=sys.stderr, flush=True)

    reference = next((r[1] for r in rows if r[0] == "zip -9"), None)
    print(f"corpus: {size:,} bytes in {count:,} files ({corpus}), {os.cpu_count()} processors")
    print(f"{'tool':<26}{'payload':>14}{'vs zip -9':>11}{'wall s':>9}{'CPU s':>9}")
    for name, payload, wall, cpu in rows:
        ratio = f"{payload / reference:.4f}" if reference else "-"
        print(f"{name:<26}{payload:>14,}{ratio:>11}{wall:>9.2f}{cpu:>9.2f}")

    if args.extract:
        built = [(name, os.path.join(out, output)) for name, _, output, sfx in tools
                 if sfx and any(r[0] == name for r in rows)]
        times = extraction_times(built, out, args.extract)
        base = times.get("mksfx")
        print(f"\nunpacking with the native self-extractor, best of {args.extract}")
        print(f"{'built by':<26}{'wall s':>9}{'CPU s':>9}{'vs mksfx':>10}{'MB/s':>9}")
        for name, (wall, cpu) in times.items():
            ratio = f"{wall / base[0]:.2f}" if base else "-"
            print(f"{name:<26}{wall:>9.2f}{cpu:>9.2f}{ratio:>10}{size / wall / 1e6:>9.1f}")


if __name__ == "__main__":
    main()
