"""Extraction benchmark: the native self-extractor next to the peer tools,
in one run, on the same generated corpus (bench/make_corpus.py).

    python3 bench/extract_bench.py [--build build/native] [--work build/bench]
                                   [--megabytes 200] [--runs 3]

Each tool unzips the same archive (Info-ZIP zip, default level) into an
empty folder, each in turn, --runs times; the median of each tool's runs
counts. Prints wall and CPU time, the output rate, and each tool's times as
ratios to ours (above 1: we are faster). `cp -a` of the corpus's tree into
the same empty folder is the floor: the same files and folders made, with
their times and modes, and nothing decoded. Our output is compared with the
corpus once, byte for byte.

--wine adds the Windows stub (build/win32/sfxstub.exe, or each --wine-stub)
under Wine, in AUTO mode (setup.exe /auto Z:\\folder), next to the native
self-extractor and bsdtar, all three unzipping onto tmpfs (/dev/shm) where
there is one. Wine runs with a private prefix under --work, a persistent
wine server and a virtual display (tests/wine/winetest.py), kept for the
whole measurement. Wine's start-up is measured the same way on a
self-extractor of one small file and subtracted.

--replace unzips into a folder that already holds the whole tree, with
every tool told to overwrite (our self-extractors built with --overwrite):
the cost of replacing files rather than creating them.

Each Wine row is run twice: as the system schedules it (both CPUs) and
with Wine's server and the program held on one CPU. Every file costs the
program a few trips to Wine's server (create, first write, close); between
two CPUs each trip waits for the other CPU to wake, which on a virtual
machine can cost more than all the unzipping. The pair of rows shows how
much of the time that is. CPU counts the program
itself and, separately, what Wine's server, its services and the display
spent meanwhile ("helpers"). Ratios: the time of each row over bsdtar's and
over the native self-extractor's (above 1: slower than they are).
"""

import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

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


def prepare(out, corpus, replace):
    """An empty output folder, or (replace) one that holds the corpus."""
    shutil.rmtree(out, ignore_errors=True)
    if replace:
        shutil.copytree(corpus, out, symlinks=True)
    else:
        os.makedirs(out)


def tree_bytes(folder):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(folder) for f in files)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/native")
    parser.add_argument("--work", default="build/bench")
    parser.add_argument("--megabytes", type=int, default=200)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--wine", action="store_true",
                        help="also the Windows stub under Wine, next to ours and bsdtar")
    parser.add_argument("--wine-stub", action="append", default=[], metavar="STUB",
                        help="a Windows stub to run under Wine (repeatable; default: "
                             "the win32 build beside --build)")
    parser.add_argument("--replace", action="store_true",
                        help="unzip over a copy of the tree, every file replaced")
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
    overwrite = ["--overwrite"] if args.replace else []
    subprocess.run([os.path.join(args.build, "mksfx"), "--stub", os.path.join(args.build, "sfxstub"),
                    *overwrite, "-o", ours, archive], check=True)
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
        ("cp -a (floor)", ["cp", "-a", corpus + "/.", out]),
    ]
    runs = {}
    for _ in range(args.runs):
        for name, argv in tools:
            prepare(out, corpus, args.replace)
            subprocess.run(["sync"])
            runs.setdefault(name, []).append(run_timed(argv, out))
            if name == "arcova sfx" and not getattr(main, "checked", False):
                if not same_tree(out, corpus):
                    sys.exit("our output differs from the corpus")
                main.checked = True
    results = medians(runs)
    size = tree_bytes(corpus) / 1e6
    files = sum(len(f) for _, _, f in os.walk(corpus))
    base_wall, base_cpu = results["arcova sfx"]
    print("corpus: %.0f MB in %d files in %s (%.0f MB zipped); median of %d runs%s" % (
        size, files, os.path.basename(corpus), os.path.getsize(archive) / 1e6, args.runs,
        "; every file replaced" if args.replace else ""))
    bsdtar_wall = results["bsdtar -xf"][0]
    print("%-14s %8s %8s %9s %11s %10s %9s" % ("tool", "wall s", "CPU s", "MB/s", "wall ratio", "CPU ratio",
                                              "wall/bsd"))
    for name, _ in tools:
        wall, cpu = results[name]
        print("%-14s %8.3f %8.3f %9.1f %11.2f %10.2f %9.2f" % (
            name, wall, cpu, size / wall, wall / base_wall, cpu / base_cpu, wall / bsdtar_wall))

    if args.wine:
        wine_bench(args, work, corpus, archive, ours, size)


def medians(runs):
    """{name: [times of each run]} -> {name: each time's median}."""
    return {name: tuple(statistics.median(field) for field in zip(*times)) for name, times in runs.items()}


# ---------------------------------------------------------------- under Wine

def cpu_seconds(pids):
    """{pid: user + system seconds} of the live processes among pids."""
    ticks = os.sysconf("SC_CLK_TCK")
    found = {}
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid, "rb") as f:
                fields = f.read().rsplit(b")", 1)[1].split()
            found[pid] = (int(fields[11]) + int(fields[12])) / ticks
        except (OSError, IndexError, ValueError):
            pass
    return found


def run_timed_with_helpers(argv, cwd, env, helpers, timeout=600):
    """run_timed, plus the CPU seconds that the processes helpers() lists
    (Wine's server, services and the display) spent during the run. Error
    output goes to a file: Wine's services, started by the first program,
    keep whatever it had open. A program still running after `timeout`
    seconds (a message box nobody answers) is killed."""
    before = cpu_seconds(helpers())
    with open(os.devnull, "rb") as devnull, tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=devnull,
                                   stdout=subprocess.DEVNULL, stderr=errors)
        watchdog = threading.Timer(timeout, process.kill)
        watchdog.start()
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        watchdog.cancel()
        after = cpu_seconds(helpers())
        if os.waitstatus_to_exitcode(status) != 0:
            errors.seek(0)
            sys.exit("%s failed (exit %d): %s" % (" ".join(argv), os.waitstatus_to_exitcode(status),
                                                  errors.read().decode(errors="replace")))
    helper = sum(t - before.get(pid, 0.0) for pid, t in after.items())
    return wall, usage.ru_utime + usage.ru_stime, helper


PINNED = " (1 CPU)"
ONE_CPU = 0


def pin_helpers(pids, pinned):
    """Holds Wine's server and services on ONE_CPU, or lets them run anywhere."""
    cpus = {ONE_CPU} if pinned else set(range(os.cpu_count() or 1))
    for pid in pids:
        try:
            for thread in os.listdir("/proc/%d/task" % pid):
                os.sched_setaffinity(int(thread), cpus)
        except OSError:
            pass


def windows_path(path):
    """Wine's drive Z: is the root of the file system."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def tmpfs_folder(work):
    """A scratch folder on tmpfs where there is one, else under work."""
    if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK):
        return tempfile.mkdtemp(prefix="sfx-bench-", dir="/dev/shm"), True
    return tempfile.mkdtemp(prefix="out-", dir=work), False


def wine_bench(args, work, corpus, archive, native_sfx, size):
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "wine"))
    import winetest

    win32 = os.path.join(os.path.dirname(os.path.abspath(args.build)), "win32")
    stubs = args.wine_stub or [os.path.join(win32, "sfxstub.exe")]
    driver = os.path.join(win32, "uidriver.exe")
    for needed in stubs + [driver]:
        if not os.path.exists(needed):
            sys.exit("--wine needs %s (scripts/build makes it)" % needed)
    if not shutil.which("wine"):
        sys.exit("--wine needs wine")

    mksfx = os.path.join(args.build, "mksfx")
    tiny_zip = os.path.join(work, "one-file.zip")
    with zipfile.ZipFile(tiny_zip, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("hello.txt", b"One small file: what Wine's start-up costs.\n")
    # name, self-extractor of the corpus, self-extractor of one file
    wine_stubs = []
    for n, stub in enumerate(stubs):
        name = os.path.basename(stub) if len(stubs) == 1 else "%d:%s" % (n + 1, os.path.basename(stub))
        made = []
        for what, source in (("corpus", archive), ("one", tiny_zip)):
            exe = os.path.join(work, "wine-%d-%s.exe" % (n + 1, what))
            overwrite = ["--overwrite"] if args.replace else []
            subprocess.run([mksfx, "--stub", stub, *overwrite, "-o", exe, source], check=True)
            made.append(exe)
        wine_stubs.append((name, made[0], made[1]))

    scratch, on_tmpfs = tmpfs_folder(work)
    out = os.path.join(scratch, "out")
    try:
        with winetest.WineSession(os.path.join(work, "wine"), driver) as wine:
            def helpers():
                pids = winetest._processes_of_prefix(wine.prefix)
                if wine.display.process:
                    pids.append(wine.display.process.pid)
                return pids

            tools = []  # row name, argv, environment (run in the empty output folder)
            for name, big, one in wine_stubs:
                tools.append(("wine start-up " + name, ["wine", one, "/auto", windows_path(out)], wine.env))
                tools.append(("wine " + name, ["wine", big, "/auto", windows_path(out)], wine.env))
                pinned = ["taskset", "-c", str(ONE_CPU), "wine"]
                tools.append(("wine start-up " + name + PINNED,
                              pinned + [one, "/auto", windows_path(out)], wine.env))
                tools.append(("wine " + name + PINNED, pinned + [big, "/auto", windows_path(out)], wine.env))
            tools.append(("arcova sfx", [native_sfx, "/auto", out], None))
            tools.append(("bsdtar -xf", ["bsdtar", "-xf", archive], None))
            tools.append(("cp -a (floor)", ["cp", "-a", corpus + "/.", out], None))

            # The first program in a prefix starts Wine's services: not measured.
            os.makedirs(out)
            run_timed_with_helpers(tools[0][1], scratch, wine.env, helpers)
            runs, checked = {}, set()
            for _ in range(args.runs):
                for name, argv, env in tools:
                    prepare(out, corpus, args.replace)
                    pin_helpers(helpers(), name.endswith(PINNED))
                    runs.setdefault(name, []).append(run_timed_with_helpers(argv, out, env, helpers))
                    if name.startswith("wine ") and "start-up" not in name and name not in checked:
                        if not same_tree(out, corpus):
                            sys.exit("%s: output differs from the corpus" % name)
                        checked.add(name)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    results = medians(runs)

    print()
    print("under Wine (%s), output on %s; median of %d runs; wall and CPU in seconds;" % (
        subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip(),
        "tmpfs" if on_tmpfs else "disk", args.runs))
    print("CPU = the program's own + helpers (wine server, Wine's services, the display)")
    rows = []
    for name, big, one in wine_stubs:
        for variant in ("", PINNED):
            start = results["wine start-up " + name + variant]
            whole = results["wine " + name + variant]
            rows.append(("wine start-up " + name + variant, start, False))
            rows.append(("wine " + name + variant, whole, False))
            rows.append(("  less start-up", tuple(a - b for a, b in zip(whole, start)), True))
    rows.append(("arcova sfx", results["arcova sfx"], True))
    rows.append(("bsdtar -xf", results["bsdtar -xf"], True))
    rows.append(("cp -a (floor)", results["cp -a (floor)"], True))
    bsdtar = results["bsdtar -xf"]
    native = results["arcova sfx"]
    width = max(len(name) for name, _, _ in rows)
    print("%-*s %7s %7s %8s %8s %8s %8s %8s %8s" % (
        width, "tool", "wall", "CPU", "helpers", "MB/s", "wall/bsd", "wall/sfx", "CPU/bsd", "CPU/sfx"))
    for name, (wall, own, helper), rated in rows:
        cpu = own + helper
        line = "%-*s %7.3f %7.3f %8.3f" % (width, name, wall, cpu, helper)
        if rated:
            line += " %8.1f %8.2f %8.2f %8.2f %8.2f" % (
                size / wall, wall / bsdtar[0], wall / native[0],
                cpu / sum(bsdtar[1:]), cpu / sum(native[1:]))
        print(line)


if __name__ == "__main__":
    main()
