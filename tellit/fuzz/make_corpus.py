#!/usr/bin/env python3
"""Turns black-box table rows into seed inputs for tellit_fuzz.

Usage: make_corpus.py --out DIR TABLE.py [TABLE.py ...]

Each row becomes one input in the fuzz target's framing: the argument count,
the arguments ended by NUL bytes, standard input, the contents of f and g and
their two lengths (16 bits each, low byte first). A row's first two files are
renamed f and g, in its arguments and in lines of its inputs that name them.
Rows that cannot be put in that frame (a '/' anywhere, a NUL in an argument,
more than two files, over 255 arguments, over 4 KiB in all) are left out. The file name is the input's SHA-1, so
a rerun writes the same set.
"""
import argparse
import hashlib
import os
import runpy
import sys


def _b(x):
    return x if isinstance(x, bytes) else x.encode()


def frame(row):
    files = {k: _b(v) for k, v in row.get("files", {}).items()}
    if len(files) > 2 or any(len(v) > 0xFFFF for v in files.values()):
        return None
    names = dict(zip((_b(k) for k in files), (b"f", b"g")))
    contents = [b"", b""]
    for i, data in enumerate(files.values()):
        contents[i] = data

    def rename(data):
        return b"\n".join(names.get(line, line) for line in data.split(b"\n"))

    args = [names.get(_b(a), _b(a)) for a in row.get("args", [])]
    stdin = row.get("stdin", b"") or b""
    parts = [rename(contents[0]), rename(contents[1]), rename(_b(stdin))]
    if len(args) > 255 or any(b"\0" in a for a in args):
        return None
    data = bytes([len(args)]) + b"".join(a + b"\0" for a in args)
    data += parts[2] + parts[0] + parts[1]
    data += len(parts[0]).to_bytes(2, "little") + len(parts[1]).to_bytes(2, "little")
    if b"/" in data or len(data) > 4096:
        return None
    return data


def main():
    # Tables import their helpers from the runner's directory.
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, os.path.join(here, "..", "..", "tests"))
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("tables", nargs="+")
    opts = ap.parse_args()
    os.makedirs(opts.out, exist_ok=True)
    written = 0
    for table in opts.tables:
        for row in runpy.run_path(table)["ROWS"]:
            data = frame(row)
            if data is None:
                continue
            with open(os.path.join(opts.out, hashlib.sha1(data).hexdigest()), "wb") as f:
                f.write(data)
            written += 1
    print("%d seed inputs in %s" % (written, opts.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
