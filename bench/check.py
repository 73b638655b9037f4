"""Compares the line rows' best programs with tellit on inputs that hold what
tellit's checks are for: NULs, lines of 998 to 2500 bytes (reads of 999),
empty lines, carriage returns and high bytes, lines across the 128 KiB block
edges, no newline at the end; newlines at the last and first byte of the 128
and 256 KiB blocks; every byte value among hex digits; hex lines with odd digit counts, NULs and
the odd bad digit: output and exit status must match. A dash that starts an
item (first in the input, first in a block, after a read of 999 bytes) makes
it an option, which the best programs do not interpret: they must stop with
exit status 3.

Usage: python3 bench/check.py [BUILD_DIR [TRIALS]]
  default build/default (tellit and BUILD_DIR/bench, which speed.sh builds)
  and 40 trials, each with its own seed."""
import os
import random
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "default")
trials = int(sys.argv[2]) if len(sys.argv) > 2 else 40
tellit = os.environ.get("SPEED_TELLIT", os.path.join(build, "tellit", "tellit"))
bench = os.path.join(build, "bench")


def lines(rng, size, hex_digits):
    out = bytearray()
    while len(out) < size:
        r = rng.random()
        if r < 0.7:
            n = rng.choice([64, 63, 32, 33, 2, 1, 0]) if hex_digits else rng.randint(0, 40)
        elif r < 0.85:
            n = rng.choice([997, 998, 999, 1000, 1001, 1998, 1999, 2500])
        else:
            n = rng.randint(0, 3000)
        alphabet = b"0123456789abcdefABCDEF" if hex_digits else b"abcxyz -\r\x80\xff"
        line = bytearray(rng.choice(alphabet) for _ in range(n))
        for i in range(0, n, 999):
            if line[i] == ord("-"):
                line[i] = ord("a")
        if n and rng.random() < 0.05:
            line[rng.randrange(n)] = 0
        if hex_digits and n and rng.random() < 0.002:
            line[rng.randrange(n)] = ord("g")
        out += line + b"\n"
    return bytes(out[:-1] if rng.random() < 0.5 else out)


def run(argv, data):
    try:
        r = subprocess.run(argv, input=data, stdout=subprocess.PIPE, timeout=10)
    except subprocess.TimeoutExpired:
        return "no end within 10 s", b""
    return r.returncode, r.stdout


failed = 0
with tempfile.TemporaryDirectory() as scratch:
    path = os.path.join(scratch, "in")
    for seed in range(trials):
        rng = random.Random(seed)
        size = rng.choice([0, 1, 50, 5000, 131072, 140000, 300000])
        for hex_digits, pairs in (
                (False, [([tellit, "-n", "-r", path], ["best_join", path], None),
                         ([tellit, "-h", "-n", "-r", path], ["best_join", "-h", path], None),
                         ([tellit, "-i"], ["best_join", "-e"], "stdin"),
                         ([tellit, "-h", "-i"], ["best_join", "-h", "-e"], "stdin")]),
                (True, [([tellit, "-n", "-X", "-r", path], ["best_hexdec", path], None)])):
            data = lines(rng, size, hex_digits)
            with open(path, "wb") as f:
                f.write(data)
            for mine, best, stdin in pairs:
                feed = data if stdin else None
                best = [os.path.join(bench, best[0])] + best[1:]
                if run(mine, feed) != run(best, feed):
                    failed += 1
                    print("differs: seed %d, %s" % (seed, " ".join(best[:1] + mine[1:-1])))
    # Block edges: lines of 16 bytes put a newline at the last byte of every
    # 128 and 256 KiB block; a byte more or less puts it first in the next,
    # or cuts a line there.
    for shift in (b"", b"x", b"\n"):
        for line in (b"abcdefghijklmno\n", b"0123456789abcde\n", b"0123456789abcdef" * 4 + b"\n"):
            data = shift + line * ((3 << 18) // len(line))
            with open(path, "wb") as f:
                f.write(data)
            pairs = [([tellit, "-n", "-r", path], ["best_join", path], None),
                     ([tellit, "-h", "-n", "-r", path], ["best_join", "-h", path], None),
                     ([tellit, "-i"], ["best_join", "-e"], "stdin"),
                     ([tellit, "-h", "-i"], ["best_join", "-h", "-e"], "stdin")]
            if shift != b"x":
                pairs.append(([tellit, "-n", "-X", "-r", path], ["best_hexdec", path], None))
            for mine, best, stdin in pairs:
                feed = data if stdin else None
                best = [os.path.join(bench, best[0])] + best[1:]
                if run(mine, feed) != run(best, feed):
                    failed += 1
                    print("differs at block edges: %r %r, %s" % (shift, line[:16],
                                                                 " ".join(best[:1] + mine[1:-1])))
    # Every byte value as a digit: after a pair, in either half of a window.
    for at in (2, 40):
        for b in range(256):
            data = b"4" * at + bytes([b]) + b"1\n42\n"
            with open(path, "wb") as f:
                f.write(data)
            if run([tellit, "-n", "-X", "-r", path], None) != \
                    run([os.path.join(bench, "best_hexdec"), path], None):
                failed += 1
                print("differs: byte %d after %d digits, best_hexdec" % (b, at))
    # Options: where a dash starts an item, at the places the checks carry.
    edge = 128 << 10
    for name, data in (("first", b"-s\nab\n"), ("at a block edge", b"a" * (edge - 1) + b"\n-s\n"),
                       ("after 999 bytes", b"a\n" + b"b" * 999 + b"-s\n"),
                       ("hex, at a block edge", b"41" * 32 + b"\n" + b"0" * (edge - 66) + b"\n-s\n")):
        with open(path, "wb") as f:
            f.write(data)
        for best in (["best_join", path], ["best_join", "-h", path], ["best_join", "-e"],
                     ["best_hexdec", path]):
            if best[0] == "best_hexdec" and not name.startswith("hex") and name != "first":
                continue
            feed = data if best[1:] == ["-e"] else None
            status = run([os.path.join(bench, best[0])] + best[1:], feed)[0]
            if status != 3:
                failed += 1
                print("option %s not stopped at: %s (exit status %d)" % (name, " ".join(best[:2]),
                                                                       status))
print("%d trials, the block edges and the options, %d differ" % (trials, failed))
sys.exit(1 if failed else 0)
