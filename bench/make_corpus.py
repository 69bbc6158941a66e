"""Makes the extraction benchmark's corpus: about 200 MB of files of the
kinds a self-extractor carries, from fixed seeds, so every run and every
machine measures the same bytes.

    python3 bench/make_corpus.py OUT_FOLDER [--megabytes 200]

Mix: prose-like text, source-like text, structured binary records,
incompressible bytes, many small files and a few large ones.
"""

import argparse
import os
import random
import struct

WORDS = ("the of and to in is that for it as with was on be by this are from at or an have "
         "not which but all they were their one there been has more if will would can other "
         "archive folder extract window buffer header record stream deflate block table "
         "version system program file data value index offset length table setup install "
         "configuration message dialog progress disk volume label password encrypted").split()


def prose(rng, size):
    out, n = [], 0
    while n < size:
        sentence = " ".join(rng.choice(WORDS) for _ in range(rng.randint(6, 18)))
        line = sentence.capitalize() + ". "
        if rng.random() < 0.15:
            line += "\n\n"
        out.append(line)
        n += len(line)
    return "".join(out).encode()[:size]


def source(rng, size):
    out, n, depth = [], 0, 0
    while n < size:
        word = rng.choice(WORDS)
        kind = rng.random()
        if kind < 0.2:
            line = "    " * depth + "if (%s_%d > %d) {\n" % (word, rng.randint(0, 99), rng.randint(0, 999))
            depth = min(depth + 1, 6)
        elif kind < 0.35 and depth:
            depth -= 1
            line = "    " * depth + "}\n"
        else:
            line = "    " * depth + "%s = %s(%s, %d);\n" % (
                word, rng.choice(WORDS), rng.choice(WORDS), rng.randint(0, 65535))
        out.append(line)
        n += len(line)
    return "".join(out).encode()[:size]


def records(rng, size):
    out, n, t = bytearray(), 0, 1600000000
    while n < size:
        t += rng.randint(0, 30)
        rec = struct.pack("<IHHfd12s", t, rng.randint(0, 15), rng.randint(0, 1000),
                          rng.random() * 100, rng.gauss(0, 1), rng.choice(WORDS).encode())
        out += rec
        n += len(rec)
    return bytes(out[:size])


def noise(rng, size):
    return rng.randbytes(size)


KINDS = (prose, source, records, noise)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--megabytes", type=int, default=200)
    args = parser.parse_args()
    rng = random.Random(20261212)
    budget = args.megabytes << 20
    # A few large files: a fifth each of prose, source, records and noise.
    large = budget * 7 // 10
    for i, kind in enumerate(KINDS * 2):
        write(os.path.join(args.out, "large", "%s-%d.bin" % (kind.__name__, i)),
              kind(random.Random(i), large // 8))
    # Many small files in nested folders.
    small, n = budget - large, 0
    while small > 0:
        size = min(small, int(rng.lognormvariate(8.5, 1.2)) + 1)
        kind = KINDS[n % 3] if rng.random() < 0.85 else noise
        folder = os.path.join(args.out, "small", "d%02d" % (n % 37), "e%d" % (n % 5))
        write(os.path.join(folder, "f%05d.%s" % (n, kind.__name__[:3])), kind(rng, size))
        small -= size
        n += 1


if __name__ == "__main__":
    main()
