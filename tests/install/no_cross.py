#!/usr/bin/env python3
"""The install tests where the cross compilers and qemu are missing, as in a
build chroot of an architecture without them (dh_auto_test, %check); run by
CTest.

  no_cross.py --build B --project P --work W
      with a PATH holding every program of this one but the compilers and
      emulators of the s390x and i686 toolchain files, the cross consumer,
      the installs for other targets, each build system's consumers and the
      README's commands are each skipped (status 77), naming what is
      missing, and make nothing

Every step runs with TZ=UTC and LC_ALL=C; W is emptied first.
"""
import argparse
import os
import sys

from verify import ENV, Failure, add_layout, fresh, run, run_command, target_toolchain, toolchain_tools

HERE = os.path.dirname(os.path.abspath(__file__))
TARGETS = ("s390x-linux-gnu", "i686-linux-gnu")


def path_without(tools, bindir):
    """bindir with a link to each program on PATH but tools."""
    fresh(bindir)
    for d in os.environ.get("PATH", "").split(os.pathsep):
        if not os.path.isdir(d):
            continue
        for name in os.listdir(d):
            link = os.path.join(bindir, name)
            if name not in tools and not os.path.lexists(link):
                os.symlink(os.path.join(d, name), link)
    return bindir


def cmd_skips(opts):
    work = fresh(opts.work)
    tools = {t for target in TARGETS for t in toolchain_tools(target_toolchain(target))}
    env = dict(ENV, PATH=path_without(tools, os.path.join(work, "bin")))
    layout = []
    for name in ("bindir", "mandir", "docdir", "cmakedir", "pkgconfigdir", "headercheckdir", "probedir",
                 "mesondir", "aclocaldir", "generator"):
        layout += ["--" + name, getattr(opts, name)]
    consumers = [sys.executable, os.path.join(HERE, "consumers.py")]
    source = os.path.join(opts.project, "tests", "consumer")
    cross = os.path.join(work, "cross")
    cases = [("cross consumer", [sys.executable, os.path.join(HERE, "verify.py"), "consumer",
                                 "--build", opts.build, "--source", source, "--project", opts.project,
                                 "--toolchain", target_toolchain(TARGETS[0])]),
             ("installs for other targets", consumers + ["prefixes", "--project", opts.project] + list(TARGETS)),
             ("README", consumers + ["readme", "--project", opts.project])]
    cases += [(system, consumers + [system, "--build", opts.build, "--source", source, "--cross", cross])
              for system in ("meson", "make", "autoconf", "cmake")]
    failed = []
    for what, cmd in cases:
        out = os.path.join(work, what.replace(" ", "-"))
        p = run(cmd + ["--work", out] + layout, env=env, expect=None)
        said = p.stdout.decode(errors="replace")
        if p.returncode != 77 or "SKIPPED: " not in said or not any(t in said for t in tools):
            failed.append("%s: status %d, expected 77 and the missing tools named:\n%s%s" % (
                what, p.returncode, said, p.stderr.decode(errors="replace")))
        elif os.path.lexists(out):
            failed.append("%s: skipped, but made %s" % (what, out))
    if failed:
        raise Failure("\n".join(failed))


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    s = sub.add_parser("skips")
    s.add_argument("--build", required=True)
    s.add_argument("--project", required=True)
    s.add_argument("--work", required=True)
    add_layout(s)
    return run_command(ap, {"skips": cmd_skips})


if __name__ == "__main__":
    sys.exit(main())
