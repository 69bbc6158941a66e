"""Extraction benchmark: the native self-extractor next to the peer tools,
in one run, on the same generated corpus (bench/make_corpus.py).

    python3 bench/extract_bench.py [--build build/native] [--work build/bench]
                                   [--megabytes 200] [--runs 3]

Each tool unzips the same archive (Info-ZIP zip, default level) into an
empty folder; the best of --runs runs counts. Prints wall and CPU time, the
output rate, and each tool's times as ratios to ours (above 1: we are
faster). Our output is compared with the corpus once, byte for byte.
"""

import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run_timed(argv, cwd):
    """Runs argv; returns (wall seconds, CPU seconds of the child)."""
    start = time.perf_counter()
    with open(os.devnull, "rb") as devnull:
        process = subprocess.Popen(argv, cwd=cwd, stdin=devnull, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed: %s" % (argv[0], process.stderr.read().decode(errors="replace")))
    process.stderr.close()
    return wall, usage.ru_utime + usage.ru_stime


def same_tree(a, b):
    compare = filecmp.dircmp(a, b)
    if compare.left_only or compare.right_only or compare.funny_files:
        return False
    _, mismatch, errors = filecmp.cmpfiles(a, b, compare.common_files, shallow=False)
    return not mismatch and not errors and all(
        same_tree(os.path.join(a, d), os.path.join(b, d)) for d in compare.common_dirs)


def tree_bytes(folder):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(folder) for f in files)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/native")
    parser.add_argument("--work", default="build/bench")
    parser.add_argument("--megabytes", type=int, default=200)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    corpus = os.path.join(work, "corpus-%d" % args.megabytes)
    archive = corpus + ".zip"
    if not os.path.exists(archive):
        shutil.rmtree(corpus, ignore_errors=True)
        subprocess.run([sys.executable, os.path.join(HERE, "make_corpus.py"), corpus,
                        "--megabytes", str(args.megabytes)], check=True)
        subprocess.run(["zip", "-q", "-r", "-X", archive, "."], cwd=corpus, check=True)

    ours = os.path.join(work, "corpus-sfx")
    subprocess.run([os.path.join(args.build, "mksfx"), "--stub", os.path.join(args.build, "sfxstub"),
                    "-o", ours, archive], check=True)
    unzipsfx = os.path.join(work, "corpus-unzipsfx")
    with open(unzipsfx, "wb") as out:
        for part in (shutil.which("unzipsfx"), archive):
            with open(part, "rb") as f:
                shutil.copyfileobj(f, out)
    os.chmod(unzipsfx, 0o755)
    subprocess.run(["zip", "-q", "-A", unzipsfx], check=True)

    out = os.path.join(work, "out")
    tools = [  # name, command (run in the empty output folder)
        ("arcova sfx", [ours, "/auto", out]),
        ("unzipsfx", [unzipsfx, "-o", "-qq"]),
        ("unzip -o -qq", ["unzip", "-o", "-qq", archive]),
        ("bsdtar -xf", ["bsdtar", "-xf", archive]),
        ("7z x", ["7z", "x", "-y", "-bd", "-bso0", "-bsp0", archive]),
    ]
    results = {}
    for _ in range(args.runs):
        for name, argv in tools:
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            subprocess.run(["sync"])
            wall, cpu = run_timed(argv, out)
            best = results.get(name)
            results[name] = (min(wall, best[0]), min(cpu, best[1])) if best else (wall, cpu)
            if name == "arcova sfx" and not getattr(main, "checked", False):
                if not same_tree(out, corpus):
                    sys.exit("our output differs from the corpus")
                main.checked = True
    size = tree_bytes(corpus) / 1e6
    base_wall, base_cpu = results["arcova sfx"]
    print("corpus: %.0f MB in %s (%.0f MB zipped); best of %d runs" % (
        size, os.path.basename(corpus), os.path.getsize(archive) / 1e6, args.runs))
    print("%-14s %8s %8s %9s %11s %10s" % ("tool", "wall s", "CPU s", "MB/s", "wall ratio", "CPU ratio"))
    for name, _ in tools:
        wall, cpu = results[name]
        print("%-14s %8.3f %8.3f %9.1f %11.2f %10.2f" % (
            name, wall, cpu, size / wall, wall / base_wall, cpu / base_cpu))


if __name__ == "__main__":
    main()
