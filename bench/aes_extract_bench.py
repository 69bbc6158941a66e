"""Extraction of AES-encrypted entries: the native self-extractor next to 7z
and bsdtar on the same AES-256 archive, and next to itself on the same
corpus unencrypted, in one run.

    python3 bench/aes_extract_bench.py [--build build/native] [--work build/bench]
                                       [--megabytes 50] [--runs 5] [--tiny-files 2000]
                                       [--packer 7z|mksfx] [--wine]

The corpus is extract_bench.py's (bench/make_corpus.py); --megabytes 200
is the benchmark corpus proper (209,715,200 bytes in 6,044 files). With --packer 7z
(the default) 7z packs it twice at the same level (-mx=5), once with
AES-256 (-mem=AES256, AE-2 entries: each file its own salt) and once
without, and mksfx builds a self-extractor of each archive; with --packer
mksfx, mksfx packs the folder itself, once with --password-file (AES-256,
AE-2) and once without, and the others read the archive cut out of the
AES self-extractor. Every tool unzips into an empty folder; the median of
--runs runs counts. Our self-extractor gets the password on standard
input, where its console asks for it. The output is compared with the
corpus once.

Ratios, side by side: our time over 7z's and bsdtar's on the AES archive
(below 1: we are faster), and our time on the AES archive over our time on
the plain one (what the encryption costs us). Our self-extractor derives
the keys of the entries ahead on a second thread (archive/keys_ahead.h);
the row "one core" runs it pinned to one processor (taskset), where the
worker only takes turns with the walk: what the second core brings.

Key derivation: each AES entry has its own salt, so PBKDF2 (1,000
iterations of HMAC-SHA1, 8,000 compressions for AES-256) runs once per
entry. --tiny-files N archives of N files of a few bytes each, with and
without AES, show that cost alone, on one core: (time with AES - time
without) / N per entry; that times the corpus's AES entries is the
processor time the corpus's key derivations take, shown as a share of our
one-core time and of our time with both cores.

--wine adds the Windows stub (build/win32/sfxstub.exe) under Wine on the
AES archive and on the plain one, in AUTO mode, the password typed into
the password dialog by tests/wine/uidriver.exe. Wine's start-up, and the
time to answer the dialog, are measured on self-extractors of one small
file, with AES and without, and subtracted.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import extract_bench  # noqa: E402  (run_timed, same_tree, windows_path, tmpfs_folder)

PASSWORD_BOX = 402  # the password dialog's edit box


def run_with_input(argv, cwd, text):
    """Runs argv with `text` on its standard input; returns wall seconds."""
    start = time.perf_counter()
    result = subprocess.run(argv, cwd=cwd, input=text.encode(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit("%s failed: %s" % (argv[0], result.stderr.decode(errors="replace")))
    return wall


def seven_zip(archive, source, password):
    """archive of the folder `source` by 7z at -mx=5, AES-256 with a password."""
    if os.path.exists(archive):
        return
    crypt = ["-mem=AES256", "-p" + password] if password else []
    subprocess.run(["7z", "a", "-tzip", "-mx=5", *crypt, "-bd", "-bso0", "-bsp0", archive + ".part", "."],
                   cwd=source, check=True)
    os.rename(archive + ".part", archive)


def pack_sfx(args, source, exe, password):
    """A self-extractor of the folder `source` made by mksfx itself (AES-256
    with a password)."""
    if os.path.exists(exe):
        return exe
    options = []
    if password:
        options = ["--password-file", exe + ".password"]
        with open(options[1], "w") as f:
            f.write(password + "\n")
    subprocess.run([os.path.join(args.build, "mksfx"), "--stub", os.path.join(args.build, "sfxstub"), *options,
                    "-o", exe + ".part", source], check=True, stdout=subprocess.DEVNULL)
    os.rename(exe + ".part", exe)
    return exe


def cut_out_zip(exe, zip_path):
    """The archive of a self-extractor, from its first local header to the
    end of its end record (mksfx's offsets count from the archive's start)."""
    with open(exe, "rb") as f:
        image = f.read()
    end = image.rfind(b"PK\x05\x06")
    size, offset, comment = (int.from_bytes(image[end + a:end + b], "little") for a, b in ((12, 16), (16, 20),
                                                                                          (20, 22)))
    start = end - size - offset  # the directory lies right before its end record
    with open(zip_path, "wb") as f:
        f.write(image[start:end + 22 + comment])
    return zip_path


def build_sfx(args, archive, exe, stub=None):
    subprocess.run([os.path.join(args.build, "mksfx"), "--stub", stub or os.path.join(args.build, "sfxstub"),
                    "-o", exe, archive], check=True)
    return exe


def median_times(tools, out, runs, check=None):
    """{name: median wall seconds} of each (name, run) over `runs` rounds;
    run(out) is called in the empty folder `out`. check(name, out) after
    each tool's first run."""
    times = {name: [] for name, _ in tools}
    for round_number in range(runs):
        for name, run in tools:
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            subprocess.run(["sync"])
            times[name].append(run(out))
            if check and round_number == 0:
                check(name, out)
    return {name: statistics.median(t) for name, t in times.items()}


def tiny_corpus(folder, count):
    if os.path.isdir(folder) and len(os.listdir(folder)) == count:
        return
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for n in range(count):
        with open(os.path.join(folder, "f%05d.txt" % n), "w") as f:
            f.write("tiny file %d\n" % n)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/native")
    parser.add_argument("--work", default="build/bench")
    parser.add_argument("--megabytes", type=int, default=50)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--password", default="bench password")
    parser.add_argument("--tiny-files", type=int, default=2000, help="0: no key derivation rows")
    parser.add_argument("--packer", choices=("7z", "mksfx"), default="7z",
                        help="who packs the corpus: 7z (then mksfx wraps it) or mksfx itself")
    parser.add_argument("--wine", action="store_true", help="also the Windows stub under Wine")
    args = parser.parse_args()
    for tool in ("7z", "bsdtar"):
        if not shutil.which(tool):
            sys.exit("needs %s" % tool)
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    corpus = os.path.join(work, "corpus-%d" % args.megabytes)
    if not os.path.isdir(corpus):
        subprocess.run([sys.executable, os.path.join(HERE, "make_corpus.py"), corpus,
                        "--megabytes", str(args.megabytes)], check=True)
    if args.packer == "7z":
        aes_zip = corpus + "-7z-aes256.zip"
        plain_zip = corpus + "-7z.zip"
        seven_zip(aes_zip, corpus, args.password)
        seven_zip(plain_zip, corpus, None)
        aes_sfx = build_sfx(args, aes_zip, os.path.join(work, "aes-sfx"))
        plain_sfx = build_sfx(args, plain_zip, os.path.join(work, "plain-sfx"))
    else:
        aes_sfx = pack_sfx(args, corpus, corpus + "-mksfx-aes256-sfx", args.password)
        plain_sfx = pack_sfx(args, corpus, corpus + "-mksfx-sfx", None)
        aes_zip = cut_out_zip(aes_sfx, corpus + "-mksfx-aes256.zip")
        plain_zip = cut_out_zip(plain_sfx, corpus + "-mksfx.zip")
    files = sum(len(f) for _, _, f in os.walk(corpus))
    with zipfile.ZipFile(aes_zip) as z:
        aes_entries = sum(1 for i in z.infolist() if i.flag_bits & 1)
    answer = args.password + "\n"

    one_core = ["taskset", "-c", "0"] if shutil.which("taskset") else None

    def native(exe, text="", pinned=None):
        return lambda out: run_with_input((pinned or []) + [exe, "/auto", out], out, text)

    def command(*argv):
        return lambda out: extract_bench.run_timed(list(argv), out)[0]

    tools = [
        ("arcova sfx, AES", native(aes_sfx, answer)),
        ("arcova sfx, AES, 1 core", native(aes_sfx, answer, one_core)),
        ("7z x -p, AES", command("7z", "x", "-y", "-bd", "-bso0", "-bsp0", "-p" + args.password, aes_zip)),
        ("bsdtar, AES", command("bsdtar", "--passphrase", args.password, "-xf", aes_zip)),
        ("arcova sfx, plain", native(plain_sfx)),
        ("arcova sfx, plain, 1 core", native(plain_sfx, "", one_core)),
        ("7z x, plain", command("7z", "x", "-y", "-bd", "-bso0", "-bsp0", plain_zip)),
    ]

    if not one_core:
        tools = [t for t in tools if "1 core" not in t[0]]

    def check(name, out):
        if not extract_bench.same_tree(out, corpus):
            sys.exit("%s: the output differs from the corpus" % name)

    out = os.path.join(work, "out")
    results = median_times(tools, out, args.runs, check)
    size = extract_bench.tree_bytes(corpus) / 1e6
    ours = results["arcova sfx, AES"]
    print("corpus: %.0f MB in %d files (%s), %d AES-256 entries (%.0f MB zipped by %s); "
          "median of %d runs" % (size, files, os.path.basename(corpus), aes_entries,
                                 os.path.getsize(aes_zip) / 1e6,
                                 "7z -mx=5" if args.packer == "7z" else "mksfx", args.runs))
    print("%-26s %8s %8s %12s" % ("tool", "wall s", "MB/s", "ours/this"))
    for name, _ in tools:
        print("%-26s %8.3f %8.1f %12.2f" % (name, results[name], size / results[name], ours / results[name]))
    print("ours on AES / 7z x -p on AES:   %.2f   (target <= 0.6)" % (ours / results["7z x -p, AES"]))
    print("ours on AES / bsdtar on AES:    %.2f" % (ours / results["bsdtar, AES"]))
    print("ours on AES / ours on plain:    %.2f   (target <= 3)" % (ours / results["arcova sfx, plain"]))
    if one_core:
        print("on one core: ours on AES / ours on plain %.2f; both cores take %.2f of the one-core time" % (
            results["arcova sfx, AES, 1 core"] / results["arcova sfx, plain, 1 core"],
            ours / results["arcova sfx, AES, 1 core"]))

    if args.tiny_files:
        tiny = os.path.join(work, "tiny-%d" % args.tiny_files)
        tiny_corpus(tiny, args.tiny_files)
        tiny_aes, tiny_plain = tiny + "-7z-aes256.zip", tiny + "-7z.zip"
        seven_zip(tiny_aes, tiny, args.password)
        seven_zip(tiny_plain, tiny, None)
        tiny_aes_sfx = build_sfx(args, tiny_aes, os.path.join(work, "tiny-aes-sfx"))
        tiny_plain_sfx = build_sfx(args, tiny_plain, os.path.join(work, "tiny-plain-sfx"))
        tiny_tools = [("tiny AES", native(tiny_aes_sfx, answer, one_core)),
                      ("tiny plain", native(tiny_plain_sfx, "", one_core)),
                      ("tiny AES, 2 cores", native(tiny_aes_sfx, answer))]
        tiny_results = median_times(tiny_tools, out, args.runs)
        per_entry = (tiny_results["tiny AES"] - tiny_results["tiny plain"]) / args.tiny_files
        one = results.get("arcova sfx, AES, 1 core", ours)
        print()
        print("%d tiny files%s: ours %.3f s with AES-256, %.3f s without: %.3f ms per AES entry "
              "(key derivation and the AES set-up); both cores: %.3f s with AES-256" % (
                  args.tiny_files, " on one core" if one_core else "", tiny_results["tiny AES"],
                  tiny_results["tiny plain"], per_entry * 1e3, tiny_results["tiny AES, 2 cores"]))
        print("key derivation on the corpus: %d entries x %.3f ms = %.3f s of processor time, "
              "%.0f%% of our one-core %.3f s; with both cores our whole run takes %.3f s" % (
                  aes_entries, per_entry * 1e3, aes_entries * per_entry, 100 * aes_entries * per_entry / one,
                  one, ours))
    shutil.rmtree(out, ignore_errors=True)

    if args.wine:
        wine_bench(args, work, corpus, aes_zip, plain_zip, size)


def wine_bench(args, work, corpus, aes_zip, plain_zip, size):
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "wine"))
    import winetest

    win32 = os.path.join(os.path.dirname(os.path.abspath(args.build)), "win32")
    stub = os.path.join(win32, "sfxstub.exe")
    driver_exe = os.path.join(win32, "uidriver.exe")
    for needed in (stub, driver_exe):
        if not os.path.exists(needed):
            sys.exit("--wine needs %s (scripts/build makes it)" % needed)
    one_aes, one_plain = os.path.join(work, "one-file-aes256.zip"), os.path.join(work, "one-file-7z.zip")
    if not os.path.exists(one_aes) or not os.path.exists(one_plain):
        one = tempfile.mkdtemp(dir=work)
        with open(os.path.join(one, "hello.txt"), "w") as f:
            f.write("One small file: what Wine's start-up and the password dialog cost.\n")
        seven_zip(one_aes, one, args.password)
        seven_zip(one_plain, one, None)
        shutil.rmtree(one)
    exes = {name: build_sfx(args, source, os.path.join(work, "wine-%s.exe" % name), stub)
            for name, source in (("aes", aes_zip), ("plain", plain_zip), ("one aes", one_aes),
                                 ("one plain", one_plain))}

    scratch, on_tmpfs = extract_bench.tmpfs_folder(work)
    out = os.path.join(scratch, "out")
    try:
        with winetest.WineSession(os.path.join(work, "wine"), driver_exe) as wine:
            driver = winetest.DriverSession(wine)

            def under_wine(exe, asks):
                def run(folder):
                    start = time.perf_counter()
                    program = wine.start(exe, "/auto", extract_bench.windows_path(folder), cwd=scratch)
                    try:
                        if asks:
                            result = driver.step("wait", "--caption", winetest.CAPTION + " - Password",
                                                 "set-text", "#%d" % PASSWORD_BOX, args.password, "click", "OK")
                            if not result.ok:
                                sys.exit("the password dialog did not come: %s" % result.output)
                        status = program.wait(timeout=600)
                    finally:
                        program.close()
                    wall = time.perf_counter() - start
                    if status != 0:
                        sys.exit("%s under Wine: exit status %d" % (exe, status))
                    return wall
                return run

            tools = [("start-up + dialog", under_wine(exes["one aes"], True)),
                     ("stub, AES", under_wine(exes["aes"], True)),
                     ("start-up", under_wine(exes["one plain"], False)),
                     ("stub, plain", under_wine(exes["plain"], False))]
            tools[0][1](out)  # the first program in a prefix starts Wine's services: not measured

            def check(name, folder):
                if name.startswith("stub") and not extract_bench.same_tree(folder, corpus):
                    sys.exit("%s: the output differs from the corpus" % name)

            results = median_times(tools, out, args.runs, check)
            driver.close()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    aes = results["stub, AES"] - results["start-up + dialog"]
    plain = results["stub, plain"] - results["start-up"]
    print()
    print("the Windows stub under Wine, output on %s, median of %d runs, less Wine's start-up "
          "(%.3f s) and the password dialog (%.3f s more):" % (
              "tmpfs" if on_tmpfs else "disk", args.runs, results["start-up"],
              results["start-up + dialog"] - results["start-up"]))
    print("%-20s %8.3f %8.1f" % ("stub, AES", aes, size / aes))
    print("%-20s %8.3f %8.1f" % ("stub, plain", plain, size / plain))
    print("stub on AES / stub on plain:    %.2f" % (aes / plain))


if __name__ == "__main__":
    main()
