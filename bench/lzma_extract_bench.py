"""Unpacking an LZMA payload: the self-extractor next to 7z and bsdtar on
the same file, and the Windows stub under Wine, in one run.

    python3 bench/lzma_extract_bench.py [--corpus generated|installer] [--megabytes 200]
                                        [--runs 3] [--no-wine] [--no-sizes]

`mksfx --lzma` packs the corpus (the one bench/builder_bench.py uses, in
the same --work folder) behind the native stub, and then behind the
Windows stub (from the first one's archive, taken as it is): the same
payload. Each tool then unpacks into an empty folder
on tmpfs (/dev/shm) where there is one, best of --runs: the native
self-extractor (`SFX /auto FOLDER`), `7z x` and `bsdtar -xf` of the native
self-extractor itself (both find the archive behind the stub), and the
Windows one under Wine (setup.exe /auto Z:\\folder), with Wine's start-up,
measured on a self-extractor of one small file, subtracted as
bench/extract_bench.py does. Every tool's output is compared with the
corpus once, byte for byte. Ratios are each tool's time over bsdtar's.

Unless --no-sizes, the payload is also set beside `zip -9`, 7-Zip's ZIP
with LZMA and 7-Zip's own solid format (for reference: ZIP cannot be
solid), with each tool's build time.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import builder_bench  # noqa: E402  (corpora, payload of a self-extractor, timing a build)
import extract_bench  # noqa: E402  (tree comparison, Wine helpers)


def corpus_folder(args, work):
    if args.corpus == "installer":
        corpus = os.path.join(work, "corpus-installer")
        builder_bench.installer_corpus(corpus)
    else:
        corpus = os.path.join(work, "corpus-%d" % args.megabytes)
    if not os.path.isdir(corpus):
        subprocess.run([sys.executable, os.path.join(HERE, "make_corpus.py"), corpus,
                        "--megabytes", str(args.megabytes)], check=True)
    return corpus


def sizes(corpus, out, payload, build_times):
    """Builds the reference archives; prints payloads next to `zip -9`'s."""
    others = [
        ("zip -9 -r -X", ["zip", "-q", "-9", "-r", "-X", "%s/zip.zip" % out, "."], "zip.zip"),
        ("7z a -tzip -m0=LZMA -mx=9", ["7z", "a", "-tzip", "-m0=LZMA", "-mx=9", "-bd", "-bso0",
                                       "%s/7z-lzma.zip" % out, "."], "7z-lzma.zip"),
        ("7z a -t7z -mx=9 (solid)", ["7z", "a", "-t7z", "-mx=9", "-bd", "-bso0", "%s/7z.7z" % out, "."],
         "7z.7z"),
    ]
    rows = [("mksfx --lzma", payload) + build_times]
    for name, argv, output in others:
        wall, cpu = builder_bench.timed(argv, corpus)
        rows.append((name, os.path.getsize(os.path.join(out, output)), wall, cpu))
        print("%s: built in %.0f s" % (name, wall), file=sys.stderr, flush=True)
    reference = rows[1][1]
    print("%-26s %14s %10s %8s %8s" % ("payload", "bytes", "vs zip -9", "wall s", "CPU s"))
    for name, size, wall, cpu in rows:
        print("%-26s %14s %10.4f %8.1f %8.1f" % (name, "{:,}".format(size), size / reference, wall, cpu))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/native")
    parser.add_argument("--work", default="build/bench/builder",
                        help="where the corpora are (shared with builder_bench.py)")
    parser.add_argument("--megabytes", type=int, default=200)
    parser.add_argument("--corpus", choices=("generated", "installer"), default="generated")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--no-wine", action="store_true", help="leave out the Windows stub under Wine")
    parser.add_argument("--no-sizes", action="store_true",
                        help="leave out the reference archives (zip -9, 7z's ZIP with LZMA, 7z solid)")
    args = parser.parse_args()

    work = os.path.abspath(args.work)
    corpus = corpus_folder(args, work)
    out = os.path.join(work, "lzma-extract")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    build = os.path.abspath(args.build)
    mksfx = os.path.join(build, "mksfx")
    win32 = os.path.join(os.path.dirname(build), "win32")
    stub_exe, driver = os.path.join(win32, "sfxstub.exe"), os.path.join(win32, "uidriver.exe")
    wine = not args.no_wine
    if wine and not (os.path.exists(stub_exe) and os.path.exists(driver) and shutil.which("wine")):
        sys.exit("the Wine rows need wine, %s and %s (or --no-wine)" % (stub_exe, driver))
    subprocess.run(["tar", "cf", "/dev/null", "."], cwd=corpus)  # warm the page cache

    native = os.path.join(out, "lzma.sfx")
    build_times = builder_bench.timed([mksfx, "--stub", os.path.join(build, "sfxstub"), "--lzma",
                                       "-o", native, "."], corpus)
    payload = builder_bench.payload_of_sfx(native)
    print("mksfx --lzma: %s bytes in %.0f s" % ("{:,}".format(payload), build_times[0]),
          file=sys.stderr, flush=True)
    tools = []  # name, argv (run in the empty output folder; {out} is that folder), environment
    if wine:
        exe, one = os.path.join(out, "lzma.exe"), os.path.join(out, "one.exe")
        # The same payload behind the Windows stub: mksfx takes a ZIP's entries as they are.
        archive = os.path.join(out, "lzma.zip")
        with open(native, "rb") as f:
            data = f.read()
        record = data.find(b"QVL\x01sfx\x02")
        with open(archive, "wb") as f:
            f.write(data[struct.unpack_from("<I", data, record + 12)[0]:])
        subprocess.run([mksfx, "--stub", stub_exe, "-o", exe, archive], check=True)
        if builder_bench.payload_of_sfx(exe) != payload:
            sys.exit("the Windows self-extractor's payload differs from the native one's")
        tiny = os.path.join(out, "one-file")
        os.makedirs(tiny)
        with open(os.path.join(tiny, "hello.txt"), "w") as f:
            f.write("One small file: what Wine's start-up costs.\n")
        subprocess.run([mksfx, "--stub", stub_exe, "--lzma", "-o", one, "."], cwd=tiny, check=True)
        tools.append(("wine start-up", ["wine", one, "/auto", "{win-out}"], "wine"))
        tools.append(("wine sfxstub.exe", ["wine", exe, "/auto", "{win-out}"], "wine"))
    tools += [
        ("arcova sfx /auto", [native, "/auto", "{out}"], None),
        ("7z x", ["7z", "x", "-y", "-bd", "-bso0", "-bsp0", native], None),
        ("bsdtar -xf", ["bsdtar", "-xf", native], None),
    ]

    scratch, on_tmpfs = extract_bench.tmpfs_folder(out)
    target = os.path.join(scratch, "out")
    results, checked = {}, set()
    try:
        session = None
        if wine:
            sys.path.insert(0, os.path.join(HERE, "..", "tests", "wine"))
            import winetest
            session = winetest.WineSession(os.path.join(work, "wine"), driver)
            session.__enter__()

        def helpers():
            if not session:
                return []
            pids = winetest._processes_of_prefix(session.prefix)
            if session.display.process:
                pids.append(session.display.process.pid)
            return pids

        def argv_of(argv):
            return [a.replace("{win-out}", extract_bench.windows_path(target)).replace("{out}", target)
                    for a in argv]

        try:
            if wine:  # the first program in a prefix starts Wine's services: not measured
                os.makedirs(target)
                extract_bench.run_timed_with_helpers(argv_of(tools[0][1]), scratch, session.env, helpers)
            for _ in range(args.runs):
                for name, argv, env in tools:
                    extract_bench.prepare(target, corpus, False)
                    times = extract_bench.run_timed_with_helpers(
                        argv_of(argv), target, session.env if env else None, helpers)
                    best = results.get(name)
                    results[name] = tuple(map(min, best, times)) if best else times
                    if name != "wine start-up" and name not in checked:
                        if not extract_bench.same_tree(target, corpus):
                            sys.exit("%s: output differs from the corpus" % name)
                        checked.add(name)
        finally:
            if session:
                session.__exit__(None, None, None)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    size = extract_bench.tree_bytes(corpus)
    count = sum(len(files) for _, _, files in os.walk(corpus))
    print("corpus: %s bytes in %s files (%s); mksfx --lzma payload %s bytes" % (
        "{:,}".format(size), "{:,}".format(count), corpus, "{:,}".format(payload)))
    print("unpacked onto %s, best of %d runs; CPU = the program's own + helpers (Wine's server, "
          "services, display)%s" % ("tmpfs" if on_tmpfs else "disk", args.runs,
                                    "; " + subprocess.run(["wine", "--version"], capture_output=True,
                                                          text=True).stdout.strip() if wine else ""))
    rows = []
    if wine:
        start, whole = results["wine start-up"], results["wine sfxstub.exe"]
        rows += [("wine start-up", start, False), ("wine sfxstub.exe", whole, False),
                 ("  less start-up", tuple(a - b for a, b in zip(whole, start)), True)]
    rows += [(name, results[name], True) for name, _, env in tools if env is None]
    bsdtar = results["bsdtar -xf"]
    print("%-18s %8s %8s %8s %8s %9s %9s" % ("tool", "wall s", "CPU s", "helpers", "MB/s", "wall/bsd",
                                            "CPU/bsd"))
    for name, (wall, own, helper), rated in rows:
        line = "%-18s %8.3f %8.3f %8.3f" % (name, wall, own + helper, helper)
        if rated:
            line += " %8.1f %9.2f %9.2f" % (size / wall / 1e6, wall / bsdtar[0],
                                            (own + helper) / sum(bsdtar[1:]))
        print(line, flush=True)

    if not args.no_sizes:
        print()
        sizes(corpus, out, payload, build_times)


if __name__ == "__main__":
    main()
