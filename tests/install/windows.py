#!/usr/bin/env python3
"""The Windows .zip packages, run by CTest.

  windows.py --project P --work W TARGET...
      for each TARGET (windows-x86_64, windows-i686) builds the workflow
      preset of that name from P into W/TARGET, unpacks its .zip and runs
      the three programs from it under wine; exit status 77 (skipped) when wine
      or a cross compiler is missing

Every step runs with TZ=UTC and LC_ALL=C; W is emptied first.
"""
import argparse
import os
import re
import shutil
import sys
import zipfile

from verify import ENV, Failure, for_another_target, fresh, run, run_command

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from arch_header import header_error  # noqa: E402

COMPILERS = {"windows-x86_64": "x86_64-w64-mingw32-g++-posix", "windows-i686": "i686-w64-mingw32-g++-posix"}
DOCS = ("LICENSE", "NEWS", "README.md", "docs/build-systems.md", "docs/contributing.md", "docs/packaging.md",
        "tellit.html", "hostgauge.html", "archheader.html")


def cmd_zips(opts):
    missing = [t for t in opts.targets if not shutil.which(COMPILERS[t])]
    if not shutil.which("wine") or missing:
        print("SKIPPED: %s is not installed (.ci/deps all); the Windows packages are unchecked"
              % ("wine" if not shutil.which("wine") else ", ".join(COMPILERS[t] for t in missing)))
        return 77
    work = fresh(opts.work)
    # One prefix for both targets, made now so that it has the 32-bit half.
    wine = dict(for_another_target(), WINEPREFIX=os.path.join(work, "wineprefix"), WINEDEBUG="-all",
                WINEDLLOVERRIDES="mscoree,mshtml=")
    try:
        run(["wineboot", "--init"], env=wine)
        for target in opts.targets:
            check_zip(opts, work, target, wine)
    finally:
        run(["wineserver", "-k"], env=wine, expect=None)


def check_zip(opts, work, target, wine):
    build = os.path.join(work, target)
    env = for_another_target()
    run(["cmake", "--preset", target, "-B", build], cwd=opts.project, env=env)
    run(["cmake", "--build", build], env=env)
    run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", build], env=env)
    zips = [f for f in os.listdir(build) if f.endswith(".zip")]
    if len(zips) != 1:
        raise Failure("%s: expected one .zip, found %s" % (target, sorted(os.listdir(build))))
    root = fresh(os.path.join(work, target + "-unpacked"))
    with zipfile.ZipFile(os.path.join(build, zips[0])) as z:
        names = z.namelist()
        z.extractall(root)
    top = {n.split("/")[0] for n in names}
    if top != {zips[0][:-len(".zip")]}:
        raise Failure("%s holds %s, expected one top directory named after it" % (zips[0], sorted(top)))
    tree = os.path.join(root, top.pop())
    doc = os.path.join(tree, "share", "doc", "tellgauge")
    for name in DOCS:
        if not os.path.isfile(os.path.join(doc, name)):
            raise Failure("%s lacks share/doc/tellgauge/%s:\n%s" % (zips[0], name, "\n".join(names)))
    with open(os.path.join(doc, "tellit.html"), "rb") as f:
        if b"tellit" not in f.read() or os.path.getsize(os.path.join(doc, "tellit.html")) < 1000:
            raise Failure("tellit.html is no manual page")
    bindir = os.path.join(tree, "bin")
    got = run(["wine", os.path.join(bindir, "tellit.exe"), "-q", "zipped", "-s", "-u", "tellit"],
              env=wine).stdout
    if got != b"zipped TELLIT\r\n":
        raise Failure("%s: tellit.exe wrote %r" % (target, got))
    header = os.path.join(work, target + "-arch.h")
    p = run(["wine", os.path.join(bindir, "hostgauge.exe"), header], env=wine)
    if p.stdout or p.stderr:
        raise Failure("%s: hostgauge.exe was not silent: %r %r" % (target, p.stdout, p.stderr))
    with open(header, "rb") as f:
        error = header_error(f.read(), b"\r\n")
    if error:
        raise Failure("%s: hostgauge.exe wrote a wrong header: %s" % (target, error))
    # archheader.exe pins the header's cache sizes and keeps its CR LF line ends.
    pinned = os.path.join(work, target + "-pinned.h")
    run(["wine", os.path.join(bindir, "archheader.exe"), pinned, header, "ARCH_CACHE1_SIZE=32768",
         "ARCH_CACHE2_SIZE=262144"], env=wine)
    with open(header, "rb") as f:
        want = re.sub(rb"(#define ARCH_CACHE2_SIZE )\d+", rb"\g<1>262144",
                      re.sub(rb"(#define ARCH_CACHE1_SIZE )\d+", rb"\g<1>32768", f.read()))
    with open(pinned, "rb") as f:
        if f.read() != want:
            raise Failure("%s: archheader.exe did not pin the cache sizes alone" % target)
    # Unpacked anywhere, its tellgauge.pc reaches the probe and the rest
    # through its own directory.
    pc_dir = os.path.join(tree, "lib", "pkgconfig")
    with open(os.path.join(pc_dir, "tellgauge.pc")) as f:
        relocatable = "${pcfiledir}" in f.read()
    for name, path in (("probe", "share/tellgauge/probe/tellgauge_probe.c"),
                       ("mesonheader", "share/tellgauge/meson/write_header"),
                       ("hostgauge", "bin/hostgauge.exe")):
        given = run(["pkg-config", "--variable=" + name, "tellgauge"],
                    env=dict(ENV, PKG_CONFIG_PATH=pc_dir)).stdout.decode().strip()
        if not relocatable or not os.path.isfile(given) or not os.path.samefile(given, os.path.join(tree, path)):
            raise Failure("%s: tellgauge.pc gives %s %r, not its own %s" % (zips[0], name, given, path))
    print("%s: %s runs under wine" % (target, zips[0]))


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    s = sub.add_parser("zips")
    s.add_argument("--project", required=True)
    s.add_argument("--work", required=True)
    s.add_argument("targets", nargs="+", choices=sorted(COMPILERS))
    return run_command(ap, {"zips": cmd_zips})


if __name__ == "__main__":
    sys.exit(main())
