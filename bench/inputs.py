"""The inputs that bench/speed.sh and bench/instructions.sh run tellit over,
made in the directory given: random bytes (NULs and high bytes included) for
the copies; the same bytes as lines of 64 upper-case hex digits (the case the
peer decodes); lines of 80 bytes; short numbered words. Prints each file's
name and its number of lines. Each file is written in one piece: one
written by many small writes came out read up to 2.7 times slower here."""
import os
import sys

LINES = {"copy256": 0, "hex64": 0, "hexlines": (32 << 20) // 32, "lines80": 600000,
         "lines1000k": 1000000}


def make(where):
    data = os.urandom(256 << 20)
    with open(os.path.join(where, "copy256"), "wb") as f:
        f.write(data)
    with open(os.path.join(where, "hex64"), "wb") as f:
        f.write(data[:64 << 20])
    with open(os.path.join(where, "hexlines"), "w") as f:
        f.write("".join(data[i:i + 32].hex().upper() + "\n" for i in range(0, 32 << 20, 32)))
    with open(os.path.join(where, "lines80"), "w") as f:
        f.write("".join("%078d-\n" % i for i in range(LINES["lines80"])))
    with open(os.path.join(where, "lines1000k"), "w") as f:
        f.write("".join("item%07d\n" % i for i in range(1, LINES["lines1000k"] + 1)))


if __name__ == "__main__":
    make(sys.argv[1])
    for name, lines in LINES.items():
        print(name, lines)
