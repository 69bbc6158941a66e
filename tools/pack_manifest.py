#!/usr/bin/env python3
"""Writes the stub's application manifest without comments and without the
blanks between its elements: the system reads it the same, and the stub,
which carries it as a resource, is smaller.

Usage: pack_manifest.py IN.manifest OUT.manifest
"""

import re
import sys


def pack(text):
    text = re.sub(r"<!--.*?-->", "", text, flags=re.S)
    text = re.sub(r">\s+<", "><", text)
    return re.sub(r"\s+", " ", text).strip()


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as source:
        packed = pack(source.read())
    with open(sys.argv[2], "w", encoding="utf-8", newline="") as out:
        out.write(packed)
