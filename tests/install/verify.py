#!/usr/bin/env python3
"""Checks of what the project installs and ships, run by CTest.

  verify.py man --groff G --mandoc M --version V PAGE...
      each manual page names version V and lints without a message under
      both formatters, and its SEE ALSO lists each of the project's pages
      its text names
  verify.py tree --build B --work W --bindir D --mandir D --cmakedir D
      `cmake --install` into a scratch prefix: exactly the expected files,
      and the installed programs run, hostgauge(1)'s pinned header among
      them, which gives the same bytes twice
  verify.py consumer --build B --source S --work W [--toolchain F --project P]
      installs B (or, with --toolchain, a build of P for that target) and
      builds and tests the consumer project S against it
  verify.py packages --build B --work W
      CPack's .deb and .tar.gz: control fields, contents, and both programs
      run from the unpacked trees
  verify.py lintian --project P --work W [--toolchain F]
      the packager's build of P (the package preset; with --toolchain, cross
      built for that target) and its .deb: lintian reports no error, no
      warning and no missing hardening; the target's Architecture and
      multiarch directory; the shared C++ runtime in Depends, every package
      there with its least version; the programs run (under the target's
      emulator); exit status 77 (skipped) without lintian
  verify.py rpmlint --project P --work W
      the packager's build of P and cpack -G RPM: tellgauge with the programs
      and tellgauge-devel with the CMake package and tellgauge.pc in the
      RPM's library directory, neither owning a standard directory; signed
      with a key made for the test, rpmlint finds nothing but the findings
      still open; the RPMs made in a scratch directory under TMPDIR, since
      rpmbuild cannot work in a path with a space; exit status 77 (skipped)
      without rpmbuild, rpmlint or gpg, or when TMPDIR has a space
  verify.py debian --project P --work W --version V
      the tracked files of P with packaging/debian as debian/, built with
      dpkg-buildpackage -us -uc -b: with nocheck no test is built; without,
      the suite runs in dh_auto_test, with no test that builds packages
      (those lintian, dpkg-deb and rpmbuild need), the .deb and its -dbgsym are
      lintian-clean, the .deb depends on the shared C++ runtime and its
      documents are the changelog, NEWS and the copyright file; exit status 77
      (skipped) without dpkg-buildpackage, debhelper or lintian
  verify.py rpmbuild --project P --work W --version V
      rpmbuild -ta on the source release of P's last commit, as a packager
      runs it: tellgauge, tellgauge-devel and the debugging information, the
      licence as %license, the suite run in %check, and rpmlint as above;
      exit status 77 (skipped) without rpmbuild, rpmlint, gpg or git, or
      when TMPDIR has a space

Every step runs with TZ=UTC and LC_ALL=C; W is emptied first.
"""
import argparse
import contextlib
import gzip
import json
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from arch_header import FIRST, header_error  # noqa: E402

ENV = dict(os.environ, TZ="UTC", LC_ALL="C")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Failure(Exception):
    pass


def tail(data, lines=60):
    """The last lines of a command's output, for a failure's message."""
    text = data.decode(errors="replace").rstrip("\n").split("\n")
    cut = "[%d lines before]\n" % (len(text) - lines) if len(text) > lines else ""
    return cut + "\n".join(text[-lines:])


def run(cmd, cwd=None, expect=0, env=ENV):
    # Each step is logged as it starts, so a test that CTest stops for its
    # time limit still shows where it was.
    shown = " ".join(map(str, cmd))
    print("$ %s%s" % (shown, " (in %s)" % cwd if cwd else ""), flush=True)
    start = time.monotonic()
    p = subprocess.run(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    print("  status %d, %.1fs" % (p.returncode, time.monotonic() - start), flush=True)
    if expect is not None and p.returncode != expect:
        raise Failure("%s%s: status %d, expected %d\n--- end of its output:\n%s\n"
                      "--- end of its errors:\n%s" % (
                          shown, " (in %s)" % cwd if cwd else "", p.returncode, expect,
                          tail(p.stdout), tail(p.stderr)))
    return p


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def tracked_files(project):
    """The project's files: in a git checkout those git tracks, in a source
    release everything but build trees (a directory with a CMakeCache.txt)."""
    top = run(["git", "-C", project, "rev-parse", "--show-toplevel"], expect=None)
    # A source release unpacked inside another checkout is no checkout.
    if top.returncode == 0 and os.path.realpath(top.stdout.decode().strip()) == os.path.realpath(project):
        p = run(["git", "-C", project, "ls-files", "-z"])
        return [f for f in p.stdout.decode().split("\0") if f]
    found = []
    for d, dirs, names in os.walk(project):
        if "CMakeCache.txt" in names:
            dirs[:] = []
            continue
        found += [os.path.relpath(os.path.join(d, n), project) for n in names]
    return found


def copy_tree(project, files, dest, date=None):
    """The files copied, a link as a link (none is followed out of the tree);
    dated date (seconds) when given, else now, as in a new clone."""
    for f in files:
        src = os.path.join(project, f)
        if not os.path.lexists(src):
            continue  # deleted but not yet committed
        os.makedirs(os.path.dirname(os.path.join(dest, f)), exist_ok=True)
        shutil.copy(src, os.path.join(dest, f), follow_symlinks=False)
        if date is not None:
            os.utime(os.path.join(dest, f), (date, date), follow_symlinks=False)


def files_under(root):
    found = set()
    for d, _, names in os.walk(root):
        for n in names:
            found.add(os.path.relpath(os.path.join(d, n), root))
    return found


def check_programs(bindir, work, emulator=()):
    """Runs the installed programs once each and checks what they write."""
    tellit = os.path.join(bindir, "tellit")
    hostgauge = os.path.join(bindir, "hostgauge")
    got = run(list(emulator) + [tellit, "-q", "installed", "-s", "-u", "tellit"]).stdout
    if got != b"installed TELLIT\n":
        raise Failure("%s wrote %r" % (tellit, got))
    header = os.path.join(work, "arch.h")
    p = run(list(emulator) + [hostgauge, header])
    if p.stdout or p.stderr:
        raise Failure("%s was not silent: %r %r" % (hostgauge, p.stdout, p.stderr))
    with open(header, "rb") as f:
        text = f.read()
    error = header_error(text, b"\n")
    if error:
        raise Failure("%s wrote a wrong header: %s\n%s" % (hostgauge, error, text.decode()))
    # archheader pins the measured cache sizes of that header, changing nothing else.
    archheader = os.path.join(bindir, "archheader")
    pinned = os.path.join(work, "pinned.h")
    run(list(emulator) + [archheader, pinned, header, "ARCH_CACHE1_SIZE=32768", "ARCH_CACHE2_SIZE=262144"])
    want = re.sub(rb"(#define ARCH_CACHE1_SIZE )\d+", rb"\g<1>32768", text)
    want = re.sub(rb"(#define ARCH_CACHE2_SIZE )\d+", rb"\g<1>262144", want)
    with open(pinned, "rb") as f:
        if f.read() != want:
            raise Failure("%s %s did not pin the cache sizes of %s alone" % (archheader, pinned, header))


def check_page_pinning(bindir, work):
    """hostgauge(1)'s example of a pinned header, run twice with the
    installed programs, gives the same bytes both times."""
    with open(os.path.join(ROOT, "man", "hostgauge.1")) as f:
        blocks = [b for b in roff_examples(f.read()) if b.startswith("hostgauge ") and "\narchheader " in b]
    if not blocks:
        raise Failure("hostgauge(1) shows no pinned header: no example runs hostgauge, then archheader")
    env = dict(ENV, PATH=bindir + os.pathsep + ENV.get("PATH", ""))
    for i, block in enumerate(blocks):
        output = shlex.split(block.split("\narchheader ", 1)[1])[0]
        headers = []
        for run_dir in ("first", "second"):
            d = fresh(os.path.join(work, "page-pinning-%d-%s" % (i, run_dir)))
            run(["bash", "-e", "-c", block], cwd=d, env=env)
            with open(os.path.join(d, output), "rb") as f:
                headers.append(f.read())
        if headers[0] != headers[1] or header_error(headers[0], b"\n"):
            raise Failure("hostgauge(1)'s pinned header differs between runs, or is wrong:\n%s\n%s" % (
                headers[0].decode(), headers[1].decode()))


PC_VARIABLES = (("tellit", "bindir", "tellit"), ("hostgauge", "bindir", "hostgauge"),
                ("archheader", "bindir", "archheader"), ("headercheckdir", "headercheckdir", ""),
                ("probe", "probedir", "tellgauge_probe.c"), ("mesonheader", "mesondir", "write_header"))


def check_pkg_config(prefix, opts, relocatable=False):
    """tellgauge.pc names its programs, the header checks, the probe and the
    header's writer for Meson by absolute paths. Installed where the prefix
    is known, they are that prefix's paths as they stand, with nothing to
    unescape; a relocatable tree (an archive, unpacked anywhere) reaches its
    prefix through the .pc file's own directory, which pkgconf writes a
    space in as `\\ `, and is read as every consumer reads it, without those
    escapes."""
    env = dict(ENV, PKG_CONFIG_PATH=os.path.join(prefix, opts.pkgconfigdir))
    with open(os.path.join(prefix, opts.pkgconfigdir, "tellgauge.pc")) as f:
        through_pcfiledir = "${pcfiledir}" in f.read()
    if through_pcfiledir != relocatable:
        raise Failure("tellgauge.pc in %s %s its prefix through ${pcfiledir}" % (
            prefix, "does not reach" if relocatable else "reaches"))
    for name, layout, leaf in PC_VARIABLES:
        want = os.path.join(prefix, getattr(opts, layout), leaf).rstrip(os.sep)
        given = run(["pkg-config", "--variable=" + name, "tellgauge"], env=env).stdout.decode().strip()
        path = re.sub(r"\\(.)", r"\1", given) if relocatable else given
        if (not os.path.isabs(path) or not os.path.exists(path) or not os.path.samefile(path, want)
                or (not relocatable and given != want)):
            raise Failure("tellgauge.pc in %s gives %s %r" % (prefix, name, given))


def expect_pc_prefix(text, what, prefix="/usr"):
    """The tellgauge.pc of a package whose prefix is known names it."""
    if "\nprefix=%s\n" % prefix not in "\n" + text:
        raise Failure("%s's tellgauge.pc does not name its prefix %s:\n%s" % (what, prefix, text))


def rpm_pc(rpm):
    """The text of the tellgauge.pc that rpm holds."""
    pcs = [f for f in run(["rpm", "-qpl", rpm]).stdout.decode().split() if f.endswith("/tellgauge.pc")]
    if len(pcs) != 1:
        raise Failure("%s holds %d tellgauge.pc" % (rpm, len(pcs)))
    return run(["bash", "-c", 'rpm2cpio "$1" | cpio -i --quiet --to-stdout "$2"', "rpm_pc", rpm,
                "." + pcs[0]]).stdout.decode()


def roff_sections(text):
    """A page's sections: {title: text}."""
    parts = re.split(r"^\.SH +\"?([^\"\n]*)\"?\n", text, flags=re.M)
    return dict(zip(parts[1::2], parts[2::2]))


def roff_examples(text):
    """The page's example blocks (.EX to .EE) as plain text."""
    plain = {r"\-": "-", r"\e": "\\", r"\(aq": "'", r"\fI": "", r"\fB": "", r"\fP": "", r"\fR": ""}
    return [re.sub("|".join(re.escape(k) for k in plain), lambda m: plain[m.group(0)], block)
            for block in re.findall(r"^\.EX\n(.*?)^\.EE$", text, flags=re.M | re.S)]


def see_also_problems(page, names):
    """The pages of this project that a page's text names, each listed in
    its SEE ALSO."""
    with open(page) as f:
        sections = roff_sections(f.read())
    listed = set(re.findall(r"^\.BR (\S+) \(\d\)", sections.get("SEE ALSO", ""), flags=re.M))
    own = os.path.basename(page).split(".")[0]
    named = {n for n in names - {own}
             for text in (t for title, t in sections.items() if title not in ("NAME", "SEE ALSO"))
             if re.search(r"^\.B[RI]? +%s\b" % n, text, flags=re.M)}
    return ["%s names %s(1) but its SEE ALSO does not" % (page, n) for n in sorted(named - listed)]


def cmd_man(opts):
    problems = []
    names = {os.path.basename(page).split(".")[0] for page in opts.pages}
    for page in opts.pages:
        problems += see_also_problems(page, names)
        with open(page, "rb") as f:
            title = f.readline()
        if b'"tellgauge %s"' % opts.version.encode() not in title:
            problems.append("%s: title line %r does not name tellgauge %s" % (page, title, opts.version))
        for cmd in ([opts.groff, "-man", "-ww", "-z", page],
                    [opts.mandoc, "-Tlint", "-Wall", page]):
            p = run(cmd, expect=None)
            if p.returncode or p.stdout or p.stderr:
                problems.append("%s: status %d\n%s%s" % (" ".join(cmd), p.returncode,
                                                          p.stdout.decode(), p.stderr.decode()))
    if problems:
        raise Failure("\n".join(problems))


def cmd_tree(opts):
    work = fresh(opts.work)
    prefix = os.path.join(work, "prefix")
    run(["cmake", "--install", opts.build, "--prefix", prefix])
    want = {os.path.join(opts.bindir, n) for n in ("tellit", "hostgauge", "archheader")}
    want |= {os.path.join(opts.mandir, "man1", n + ".1.gz") for n in ("tellit", "hostgauge", "archheader")}
    want |= {os.path.join(opts.probedir, "tellgauge_probe.c"), os.path.join(opts.probedir, "tellgauge_layout.h"),
             os.path.join(opts.mesondir, "write_header"), os.path.join(opts.docdir, "LICENSE"),
             os.path.join(opts.docdir, "NEWS")}
    want |= {os.path.join(opts.cmakedir, n) for n in (
        "tellgaugeConfig.cmake", "tellgaugeConfigVersion.cmake",
        "tellgaugeConfigVersionNumber.cmake", "tellgaugeArchHeader.cmake",
        "tellgaugeTargets.cmake")}
    want |= {os.path.join(opts.headercheckdir, n) for n in ("checks.h", "check.c", "check.cpp")}
    want |= {os.path.join(opts.pkgconfigdir, "tellgauge.pc"), os.path.join(opts.aclocaldir, "tellgauge.m4")}
    got = files_under(prefix)
    targets = {f for f in got if os.path.basename(f).startswith("tellgaugeTargets-")}
    if not targets:
        raise Failure("no per-configuration export file in %s" % sorted(got))
    if got - targets != want:
        raise Failure("installed files differ:\n  missing %s\n  unexpected %s" % (
            sorted(want - got), sorted(got - targets - want)))
    check_programs(os.path.join(prefix, opts.bindir), work)
    check_page_pinning(os.path.join(prefix, opts.bindir), work)
    check_pkg_config(prefix, opts)
    # Its paths as they stand under a prefix with a space, also with DESTDIR.
    spaced = os.path.join(work, "pre fix")
    run(["cmake", "--install", opts.build, "--prefix", spaced])
    check_pkg_config(spaced, opts)
    staged = os.path.join(work, "staged")
    run(["cmake", "--install", opts.build, "--prefix", spaced], env=dict(ENV, DESTDIR=staged))
    with open(os.path.join(staged + spaced, opts.pkgconfigdir, "tellgauge.pc")) as f, \
            open(os.path.join(spaced, opts.pkgconfigdir, "tellgauge.pc")) as g:
        if f.read() != g.read():
            raise Failure("tellgauge.pc installed with DESTDIR names another prefix than %s" % spaced)


def find_package_args(opts, prefix):
    """How a consumer's CMake is pointed at the package installed in prefix:
    by the prefix where every CMake looks there (lib, lib/<multiarch>,
    share), else by the package's own directory, since some CMake builds
    (Debian's) look in no lib64."""
    if opts.cmakedir.split("/")[0] in ("lib", "share"):
        return ["-DCMAKE_PREFIX_PATH=" + prefix]
    return ["-Dtellgauge_DIR=" + os.path.join(prefix, opts.cmakedir)]


def expect_found_in(build, config_dir):
    """The consumer in build took the package in config_dir, not another."""
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        if not re.search(r"^tellgauge_DIR:[A-Z]+=%s$" % re.escape(config_dir), f.read(), re.M):
            raise Failure("%s did not take the package in %s" % (build, config_dir))


def toolchain_tools(path):
    """The compilers and the emulator that a toolchain file of
    cmake/toolchains names."""
    with open(path) as f:
        names = dict(re.findall(r"^set\(tellgauge_(triplet|qemu) (\S+)\)", f.read(), re.M))
    tools = [names["triplet"] + "-gcc", names["triplet"] + "-g++"] if "triplet" in names else []
    return tools + [names["qemu"]] if "qemu" in names else tools


def skipped_without(toolchains, what):
    """Whether a tool of the toolchain files is missing, as in a build chroot
    with none of the cross compilers and emulators: then says so."""
    missing = sorted({t for path in toolchains for t in toolchain_tools(path) if not shutil.which(t)})
    if missing:
        print("SKIPPED: %s unchecked: %s not installed (.ci/deps installs them)" % (what, ", ".join(missing)))
    return bool(missing)


def target_toolchain(target):
    return os.path.join(ROOT, "cmake", "toolchains", target + ".cmake")


def configure_consumer(opts, build, extra, expect=0):
    return run(["cmake", "-S", opts.source, "-B", build, "-G", opts.generator] + extra,
               expect=expect)


def install_for_target(opts, work, common):
    """Builds this project for the target and installs it: (prefix, config dir)."""
    build = os.path.join(work, "target-build")
    prefix = os.path.join(work, "prefix")
    env = for_another_target()
    run(["cmake", "-S", opts.project, "-B", build, "-G", opts.generator,
         "-DCMAKE_TOOLCHAIN_FILE=" + opts.toolchain, "-DBUILD_TESTING=OFF"] + common, env=env)
    run(["cmake", "--build", build], env=env)
    run(["cmake", "--install", build, "--prefix", prefix], env=env)
    configs = [f for f in files_under(prefix) if os.path.basename(f) == "tellgaugeConfig.cmake"]
    if len(configs) != 1:
        raise Failure("the target's install holds %s" % configs)
    return prefix, os.path.dirname(os.path.join(prefix, configs[0]))


def check_host_package_refused(opts, work, common):
    """The build host's package, even when pointed at, is not taken for the target's."""
    native = os.path.join(work, "native-prefix")
    run(["cmake", "--install", opts.build, "--prefix", native])
    p = configure_consumer(opts, os.path.join(work, "wrong-arch"),
                           common + ["-Dtellgauge_DIR=" + os.path.join(native, opts.cmakedir)],
                           expect=None)
    config = os.fsencode(os.path.join(native, opts.cmakedir, "tellgaugeConfig.cmake"))
    if p.returncode == 0 or not re.search(rb"not accepted:\s+" + re.escape(config) + rb", version: \S+ \(",
                                          p.stderr):
        raise Failure("the build host's package was accepted for the target:\n"
                      + p.stderr.decode(errors="replace"))


def check_found_through_root_path(opts, work, prefix, config_dir):
    """A toolchain that adds the target's prefix to CMAKE_FIND_ROOT_PATH finds it."""
    toolchain = os.path.join(work, "rooted-toolchain.cmake")
    with open(toolchain, "w") as f:
        f.write('include("%s")\nlist(APPEND CMAKE_FIND_ROOT_PATH "%s")\n' % (opts.toolchain, prefix))
    build = os.path.join(work, "rooted")
    configure_consumer(opts, build, ["-DCMAKE_TOOLCHAIN_FILE=" + toolchain])
    expect_found_in(build, config_dir)


def logging_toolchain(opts, work, log):
    """The toolchain with its emulator behind a wrapper that logs every command."""
    wrapper = os.path.join(work, "emulator-log.sh")
    with open(wrapper, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\nexec "$@"\n' % log)
    os.chmod(wrapper, 0o755)
    toolchain = os.path.join(work, "logged-toolchain.cmake")
    with open(toolchain, "w") as f:
        f.write('include("%s")\nset(CMAKE_CROSSCOMPILING_EMULATOR "%s" ${CMAKE_CROSSCOMPILING_EMULATOR})\n'
                % (opts.toolchain, wrapper))
    return toolchain


def cmd_consumer(opts):
    if opts.toolchain and skipped_without([opts.toolchain], "the cross-compiled consumer"):
        return 77
    work = fresh(opts.work)
    common = ["-DCMAKE_BUILD_TYPE=Release"]
    log = os.path.join(work, "emulated.log")
    if opts.toolchain:
        prefix, config_dir = install_for_target(opts, work, common)
        common.append("-DCMAKE_TOOLCHAIN_FILE=" + logging_toolchain(opts, work, log))
        check_host_package_refused(opts, work, common)
        check_found_through_root_path(opts, work, prefix, config_dir)
        # As a user points a cross build at the target's install.
        locate = ["-Dtellgauge_DIR=" + config_dir]
    else:
        prefix = os.path.join(work, "prefix")
        run(["cmake", "--install", opts.build, "--prefix", prefix])
        locate = find_package_args(opts, prefix)
        config_dir = os.path.join(prefix, opts.cmakedir)
    build = os.path.join(work, "consumer")
    configure_consumer(opts, build, common + locate)
    expect_found_in(build, config_dir)
    run(["cmake", "--build", build])
    with open(os.path.join(build, "gen", "arch.h"), "rb") as f:
        if not f.read().startswith(FIRST + b"\n"):
            raise Failure("gen/arch.h is not hostgauge's header")
    p = run(["ctest", "--test-dir", build, "--output-on-failure"])
    sys.stdout.write(p.stdout.decode(errors="replace"))
    if opts.toolchain:
        with open(log) as f:
            ran = f.read()
        for program in ("/hostgauge ", "/tellit ", "/archcheck"):
            if program not in ran:
                raise Failure("%s did not run through the emulator; it ran:\n%s" % (program, ran))


# Packages of the shared libraries the programs may load.
LIBRARY_PACKAGES = {"libc.so.6": "libc6", "libm.so.6": "libc6",
                    "libstdc++.so.6": "libstdc++6", "libgcc_s.so.1": "libgcc-s1"}


def check_depends(depends, bindir):
    """Depends names the package of every runtime library the programs load."""
    names = {d.split()[0] for d in depends.split(",") if d.strip()}
    linked = False  # a fully static build loads no library at all
    for program in ("tellit", "hostgauge"):
        dynamic = run(["readelf", "-d", os.path.join(bindir, program)]).stdout.decode()
        for lib in re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", dynamic):
            linked = True
            package = LIBRARY_PACKAGES.get(lib)
            if package and package not in names:
                raise Failure("%s needs %s, but Depends is %r" % (program, lib, depends))
    if linked and "libc6" not in names:
        raise Failure("Depends lacks libc6: %r" % depends)


def deb_field(deb, name):
    return run(["dpkg-deb", "-f", deb, name]).stdout.decode().strip()


def check_gzip(path):
    """path is gzip data made with -n (no name, no time stamp) at level 9."""
    with open(path, "rb") as f:
        head = f.read(10)
    if head[:3] != b"\x1f\x8b\x08" or head[3] & 0x08 or head[4:8] != b"\0\0\0\0" or head[8] != 2:
        raise Failure("%s is not gzip -9n data: %r" % (path, head))
    with gzip.open(path) as f:
        return f.read()


def check_deb_tree(root, opts, version):
    """The unpacked .deb: compressed manual pages, the copyright file holding
    the licence, a changelog whose first entry is this version, no LICENSE."""
    usr = os.path.join(root, "usr")
    for page in ("tellit.1.gz", "hostgauge.1.gz", "archheader.1.gz"):
        if not check_gzip(os.path.join(usr, opts.mandir, "man1", page)).startswith(b".TH "):
            raise Failure("%s in the .deb is no manual page" % page)
    if not os.path.isfile(os.path.join(usr, opts.cmakedir, "tellgaugeConfig.cmake")):
        raise Failure("CMake package missing from the .deb: %s" % sorted(files_under(root)))
    doc = os.path.join(usr, opts.docdir)
    if sorted(os.listdir(doc)) != ["NEWS", "changelog.gz", "copyright"]:
        raise Failure("%s holds %s" % (doc, sorted(os.listdir(doc))))
    with open(os.path.join(doc, "copyright"), "rb") as f:
        copyright = f.read()
    with open(os.path.join(ROOT, "LICENSE"), "rb") as f:
        licence = f.read()
    terms = licence[licence.index(b"Permission"):].rstrip(b"\n").split(b"\n")
    want = b"\n".join(b" " + (line or b".") for line in terms)
    if not copyright.startswith(b"Format: https://www.debian.org/doc/packaging-manuals/"
                                b"copyright-format/1.0/\n") or want not in copyright:
        raise Failure("copyright does not hold the licence:\n" + copyright.decode())
    top = check_gzip(os.path.join(doc, "changelog.gz")).split(b"\n")[0]
    if not top.startswith(b"tellgauge (%s) " % version.encode()):
        raise Failure("the changelog's first entry is %r, the package %s" % (top, version))


# The maintainer a packager gives, in the variables that cpack reads when it
# packages, and the environment with none of them.
PACKAGER_ENV = {"DEBFULLNAME": "Pat Packager", "DEBEMAIL": "pat@tellgauge.invalid"}
PACKAGER = "%(DEBFULLNAME)s <%(DEBEMAIL)s>" % PACKAGER_ENV


# The flag variables that dpkg-buildflags sets and build systems read from the
# environment.
BUILD_FLAGS = ("ASFLAGS", "CFLAGS", "CPPFLAGS", "CXXFLAGS", "DFLAGS", "FCFLAGS", "FFLAGS",
               "GCJFLAGS", "LDFLAGS", "OBJCFLAGS", "OBJCXXFLAGS")


def for_another_target(env=ENV):
    """env without what a package build exports for its own machine (the flags
    of dpkg-buildflags, DEB_HOST_ARCH and its like), which a build for another
    target must not take."""
    return {k: v for k, v in env.items() if k not in BUILD_FLAGS and not k.startswith("DEB_")}


def without_maintainer():
    return {k: v for k, v in ENV.items() if k not in ("NAME", "EMAIL") and not k.startswith("DEB")}


def cmd_packages(opts):
    work = fresh(opts.work)
    env = without_maintainer()
    p = run(["cpack", "-G", "DEB;TGZ", "--config", os.path.join(opts.build, "CPackConfig.cmake"),
             "-B", work], env=dict(env, **PACKAGER_ENV))
    # Said when the packages are made, not at every configure.
    if b"-- Package home page: none (TELLGAUGE_PACKAGE_URL)" not in p.stdout:
        raise Failure("making the .deb did not say that it names no home page:\n" + p.stdout.decode())
    p = run(["cpack", "-G", "DEB", "--config", os.path.join(opts.build, "CPackConfig.cmake"),
             "-B", os.path.join(work, "unnamed")], env=env, expect=None)
    if p.returncode == 0 or b"No package maintainer: set DEBFULLNAME and DEBEMAIL" not in p.stdout + p.stderr:
        raise Failure("a .deb without a maintainer: status %d\n%s" % (p.returncode, (p.stdout + p.stderr).decode()))
    debs = [f for f in os.listdir(work) if f.endswith(".deb")]
    tars = [f for f in os.listdir(work) if f.endswith(".tar.gz")]
    if len(debs) != 1 or len(tars) != 1:
        raise Failure("expected one .deb and one .tar.gz in %s" % sorted(os.listdir(work)))
    deb = os.path.join(work, debs[0])

    fields = {n: deb_field(deb, n) for n in ("Package", "Maintainer", "Description", "Depends")}
    if fields["Package"] != "tellgauge" or fields["Maintainer"] != PACKAGER:
        raise Failure("control fields: %r" % fields)
    if "tellit" not in fields["Description"] or "hostgauge" not in fields["Description"]:
        raise Failure("description: %r" % fields["Description"])
    root = fresh(os.path.join(work, "root"))
    run(["dpkg-deb", "-x", deb, root])
    check_depends(fields["Depends"], os.path.join(root, "usr", opts.bindir))
    with open(os.path.join(root, "usr", opts.pkgconfigdir, "tellgauge.pc")) as f:
        expect_pc_prefix(f.read(), "the .deb")
    check_deb_tree(root, opts, deb_field(deb, "Version"))
    check_programs(os.path.join(root, "usr", opts.bindir), fresh(os.path.join(work, "run-deb")))

    unpacked = fresh(os.path.join(work, "tgz"))
    with tarfile.open(os.path.join(work, tars[0])) as t:
        t.extractall(unpacked)
    tops = os.listdir(unpacked)
    if len(tops) != 1:
        raise Failure("the .tar.gz holds %s, expected one top directory" % tops)
    if not os.path.isfile(os.path.join(unpacked, tops[0], opts.docdir, "LICENSE")):
        raise Failure("LICENSE missing from the .tar.gz: %s" % sorted(files_under(unpacked)))
    check_programs(os.path.join(unpacked, tops[0], opts.bindir), fresh(os.path.join(work, "run-tgz")))
    check_pkg_config(os.path.join(unpacked, tops[0]), opts, relocatable=True)
    moved = os.path.join(work, "moved tgz")
    shutil.move(os.path.join(unpacked, tops[0]), moved)
    check_pkg_config(moved, opts, relocatable=True)


def add_layout(parser):
    """The install layout and generator that tests/install/CMakeLists.txt passes."""
    for name, default in (("bindir", "bin"), ("mandir", "share/man"),
                          ("docdir", "share/doc/tellgauge"), ("cmakedir", "lib/cmake/tellgauge"),
                          ("pkgconfigdir", "lib/pkgconfig"),
                          ("headercheckdir", "share/tellgauge/header_check"),
                          ("probedir", "share/tellgauge/probe"),
                          ("mesondir", "share/tellgauge/meson"),
                          ("aclocaldir", "share/aclocal"), ("generator", "Unix Makefiles")):
        parser.add_argument("--" + name, default=default)


def run_command(ap, commands):
    """Runs the subcommand that ap parses: status 0, 1 with the failure, or
    the status the subcommand returns (77: skipped)."""
    opts = ap.parse_args()
    try:
        status = commands[opts.cmd](opts)
    except Failure as e:
        print("FAIL: %s" % e)
        return 1
    if status:
        return status
    print("ok: %s" % opts.cmd)
    return 0


def cmd_lintian(opts):
    lintian = shutil.which("lintian")
    if not lintian:
        print("SKIPPED: lintian is not installed (apt-get install lintian); the .deb is unchecked")
        return 77
    work = fresh(opts.work)
    build = os.path.join(work, "build")
    # The packager's environment: a name and address, the default hardening.
    env = without_maintainer()
    target = []
    if opts.toolchain:
        env = for_another_target(env)
        target = ["--toolchain", opts.toolchain]
    # First as a builder who gave no maintainer, then in the same tree as one
    # who did.
    run(["cmake", "--preset", "package", "-B", build] + target, cwd=opts.project, env=env)
    # The tree as an older version's configure left it: the maintainer it
    # guessed, under that version's help text, which the next configure drops.
    cache = os.path.join(build, "CMakeCache.txt")
    with open(cache) as f:
        text = f.read()
    text, n = re.subn(r"//Maintainer of the packages[^\n]*(\n//[^\n]*)*\nTELLGAUGE_PACKAGE_MAINTAINER:STRING=",
                      '//Maintainer of the packages, as "Name <address>"\n'
                      "TELLGAUGE_PACKAGE_MAINTAINER:STRING=root <root@vm>", text)
    if n != 1:
        raise Failure("no maintainer entry in %s" % cache)
    with open(cache, "w") as f:
        f.write(text)
    env.update(PACKAGER_ENV)
    run(["cmake", "--preset", "package", "-B", build] + target, cwd=opts.project, env=env)
    run(["cmake", "--build", build], env=env)
    run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", work],
        env=env)
    debs = [f for f in os.listdir(work) if f.endswith(".deb")]
    if len(debs) != 1:
        raise Failure("expected one .deb in %s" % sorted(os.listdir(work)))
    deb = os.path.join(work, debs[0])
    report = run([lintian, "--display-info", deb], expect=None).stdout.decode(errors="replace")
    sys.stdout.write(report)
    bad = [line for line in report.splitlines()
           if line.startswith(("E:", "W:")) or ": hardening-" in line]
    if bad:
        raise Failure("lintian on %s:\n%s" % (debs[0], "\n".join(bad)))
    if deb_field(deb, "Maintainer") != PACKAGER:
        raise Failure("Maintainer %r, expected %r" % (deb_field(deb, "Maintainer"), PACKAGER))
    root = fresh(os.path.join(work, "root"))
    run(["dpkg-deb", "-x", deb, root])
    # Built for the prefix /usr, the libraries' directory has the target's
    # multiarch triplet; the Architecture is the target's.
    emulator, host = [], []
    if opts.toolchain:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            triplet = re.search(r"^TELLGAUGE_TARGET:STRING=(.+)$", f.read(), re.M).group(1)
        host = ["-t" + triplet]
        emulator = ["qemu-" + triplet.split("-")[0], "-L", "/usr/" + triplet]
    multiarch, arch = (run(["dpkg-architecture"] + host + ["-q" + name], env=for_another_target())
                       .stdout.decode().strip() for name in ("DEB_HOST_MULTIARCH", "DEB_HOST_ARCH"))
    if deb_field(deb, "Architecture") != arch:
        raise Failure("Architecture %r, expected %r" % (deb_field(deb, "Architecture"), arch))
    depends = deb_field(deb, "Depends")
    if not re.fullmatch(r"[a-z0-9.+-]+ \(>= [0-9][^)]*\)(, [a-z0-9.+-]+ \(>= [0-9][^)]*\))*", depends):
        raise Failure("Depends %r: every package with its least version" % depends)
    opts = argparse.Namespace(**vars(opts))
    opts.cmakedir = os.path.join("lib", multiarch, "cmake", "tellgauge")
    bindir = os.path.join(root, "usr", opts.bindir)
    # tellit takes nothing from the C++ runtime; hostgauge does.
    dynamic = run(["readelf", "-d", os.path.join(bindir, "hostgauge")]).stdout.decode()
    if "[libstdc++.so.6]" not in dynamic:
        raise Failure("the packager's hostgauge has the C++ runtime built in:\n" + dynamic)
    check_depends(deb_field(deb, "Depends"), bindir)
    check_deb_tree(root, opts, deb_field(deb, "Version"))
    check_programs(bindir, fresh(os.path.join(work, "run")), emulator)




# The commands of the tests that build and lint packages, which a package
# build's own suite leaves out.
PACKAGE_COMMANDS = {"verify.py": {"packages", "lintian", "rpmlint", "debian", "rpmbuild"},
                    "reproduce.py": {"reproduce"}, "windows.py": {"zips"}}


def expect_no_package_tests(build, what):
    """The suite of the build tree build has no test that builds packages."""
    listed = json.loads(run(["ctest", "--test-dir", build, "--show-only=json-v1"]).stdout)
    found = [t["name"] for t in listed["tests"]
             if any(os.path.basename(a) in PACKAGE_COMMANDS and b in PACKAGE_COMMANDS[os.path.basename(a)]
                    for a, b in zip(t.get("command", []), t.get("command", [])[1:]))]
    if found:
        raise Failure("%s runs tests that build packages: %s" % (what, " ".join(found)))


def rpm_scratch(prefix, what):
    """A new directory under TMPDIR for rpmbuild, which cannot work in a path
    with a space: None, saying so, where TMPDIR has one."""
    scratch = tempfile.mkdtemp(prefix=prefix)
    if " " not in scratch:
        return scratch
    os.rmdir(scratch)
    print("SKIPPED: rpmbuild cannot work in a path with a space, and the scratch directory "
          "%r has one (set TMPDIR to one without); %s is unchecked" % (scratch, what))
    return None


def agents_of(gnupg):
    """The processes of gpg-agent serving the key home gnupg."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if os.path.basename(args[0]) == b"gpg-agent" and os.fsencode(gnupg) in args:
            found.append(int(pid))
    return found


@contextlib.contextmanager
def key_home(gnupg):
    """A new key home for gpg; the agent that gpg starts for it is ended when
    the home is done with, and one still there after that is a failure."""
    fresh(gnupg)
    os.chmod(gnupg, 0o700)
    try:
        yield gnupg
    finally:
        run(["gpgconf", "--homedir", gnupg, "--kill", "all"], expect=None)
    deadline = time.monotonic() + 10
    while agents_of(gnupg) and time.monotonic() < deadline:
        time.sleep(0.05)
    if agents_of(gnupg):
        raise Failure("gpg-agent for %s outlived its test: processes %s" % (gnupg, agents_of(gnupg)))


def sign_rpms(rpms, work):
    """Signs rpms as a distributor does, with a key made for the test, and
    returns an environment whose rpm database knows that key."""
    key = os.path.join(work, "key.asc")
    with key_home(os.path.join(work, "gnupg")) as gnupg:
        env = dict(ENV, GNUPGHOME=gnupg)
        name = "tellgauge test <rpm@tellgauge.invalid>"
        run(["gpg", "--batch", "--passphrase", "", "--quick-gen-key", name, "rsa2048", "sign", "never"],
            env=env)
        run(["rpmsign", "--define", "_gpg_name rpm@tellgauge.invalid", "--define",
             "__gpg " + shutil.which("gpg"), "--addsign"] + rpms, env=env)
        with open(key, "wb") as f:
            f.write(run(["gpg", "--export", "--armor", "rpm@tellgauge.invalid"], env=env).stdout)
    db = fresh(os.path.join(work, "rpmdb"))
    run(["rpmkeys", "--dbpath", db, "--import", key])
    home = fresh(os.path.join(work, "home"))
    with open(os.path.join(home, ".rpmmacros"), "w") as f:
        f.write("%%_dbpath %s\n" % db)
    return dict(ENV, HOME=home)


def cmd_rpmlint(opts):
    missing = [p for p in ("rpmbuild", "rpmlint", "rpmsign", "gpg") if not shutil.which(p)]
    if missing:
        print("SKIPPED: %s not installed (apt-get install rpm rpmlint gpg); the .rpm is unchecked"
              % " and ".join(missing))
        return 77
    work = fresh(opts.work)
    build = os.path.join(work, "build")
    env = dict(without_maintainer(), **PACKAGER_ENV)
    # A packager names the project's home page, as the maintainer.
    run(["cmake", "--preset", "package", "-B", build,
         "-DTELLGAUGE_PACKAGE_URL=https://tellgauge.invalid/"], cwd=opts.project, env=env)
    run(["cmake", "--build", build], env=env)
    # rpmbuild cannot work in a path with a space, and cpack refuses one: the
    # RPMs are made in a scratch directory and moved here.
    scratch = rpm_scratch("tellgauge-rpm-", "the .rpm")
    if not scratch:
        return 77
    try:
        run(["cpack", "-G", "RPM", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", scratch],
            env=env)
        for f in os.listdir(scratch):
            if f.endswith(".rpm"):
                shutil.move(os.path.join(scratch, f), work)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    rpms = sorted(f for f in os.listdir(work) if f.endswith(".rpm"))
    if [re.sub(r"-0\.1\.0-1\..*", "", f) for f in rpms] != ["tellgauge", "tellgauge-devel"]:
        raise Failure("expected tellgauge and tellgauge-devel in %s" % sorted(os.listdir(work)))
    paths = [os.path.join(work, f) for f in rpms]
    files = {f: run(["rpm", "-qpl", p]).stdout.decode().split() for f, p in zip(rpms, paths)}
    libdir = "/usr/lib64" if struct.calcsize("P") == 8 else "/usr/lib"
    want = {rpms[0]: {"/usr/bin/tellit", "/usr/bin/hostgauge", "/usr/bin/archheader",
                      "/usr/share/man/man1/tellit.1.gz", "/usr/share/man/man1/hostgauge.1.gz",
                      "/usr/share/man/man1/archheader.1.gz"},
            rpms[1]: {libdir + "/cmake/tellgauge/tellgaugeConfig.cmake", libdir + "/pkgconfig/tellgauge.pc",
                      "/usr/share/tellgauge/probe/tellgauge_probe.c",
                      "/usr/share/tellgauge/probe/tellgauge_layout.h",
                      "/usr/share/tellgauge/meson/write_header"}}
    for f in rpms:
        if not want[f] <= set(files[f]) or {"/usr/share/man", libdir + "/pkgconfig", "/usr/share/doc"} & set(files[f]):
            raise Failure("%s holds:\n%s" % (f, "\n".join(files[f])))
    expect_pc_prefix(rpm_pc(paths[1]), rpms[1])
    lint_rpms(paths, work)


def lint_rpms(paths, work):
    """The packages signed, then rpmlint with the RPM distributions' settings:
    no error and no warning."""
    lint_env = sign_rpms(paths, work)
    config = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rpmlint.toml")
    report = run(["rpmlint", "-c", config] + paths, env=lint_env, expect=None).stdout.decode(errors="replace")
    sys.stdout.write(report)
    findings = [line for line in report.splitlines() if re.search(r": [EW]: ", line)]
    if findings or not re.search(r"\b%d packages and 0 specfiles checked; 0 errors, 0 warnings\b" % len(paths),
                                 report):
        raise Failure("rpmlint on %s:\n%s" % (" ".join(map(os.path.basename, paths)), "\n".join(findings) or report))


def cmd_debian(opts):
    missing = [p for p in ("dpkg-buildpackage", "dh", "lintian") if not shutil.which(p)]
    if missing:
        print("SKIPPED: %s not installed (apt-get install dpkg-dev debhelper lintian); "
              "packaging/debian is unchecked" % " and ".join(missing))
        return 77
    work = fresh(opts.work)
    # The tracked files with the template as debian/, the maintainer made the
    # packager's, as a packager starts.
    src = os.path.join(work, "tellgauge-" + opts.version)
    copy_tree(opts.project, tracked_files(opts.project), src)
    shutil.copytree(os.path.join(src, "packaging", "debian"), os.path.join(src, "debian"))
    for name in ("control", "changelog"):
        path = os.path.join(src, "debian", name)
        with open(path) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write(text.replace("Pat Packager <pat@example.net>", PACKAGER))
    build = ["dpkg-buildpackage", "-us", "-uc", "-b"]
    # With nocheck nothing of the tests is built.
    p = run(build, cwd=src, env=dict(without_maintainer(), DEB_BUILD_OPTIONS="nocheck"))
    objs = [d for d in os.listdir(src) if d.startswith("obj-")]
    if len(objs) != 1:
        raise Failure("dpkg-buildpackage left the build trees %s" % objs)
    with open(os.path.join(src, objs[0], "CMakeCache.txt")) as f:
        testing = re.search(r"^BUILD_TESTING:BOOL=(.*)$", f.read(), re.M)
    built_tests = [os.path.join(d, n) for d, _, names in os.walk(os.path.join(src, objs[0]))
                   for n in names if n.endswith("_test")]
    if not testing or testing.group(1) != "OFF" or built_tests or b"Test project" in p.stdout:
        raise Failure("with nocheck the build has BUILD_TESTING %s and built %s" % (
            testing and testing.group(1), built_tests))
    # The package as built by a distribution, the suite in dh_auto_test.
    p = run(build, cwd=src, env=without_maintainer())
    if not re.search(rb"^100% tests passed, 0 tests failed out of [1-9]", p.stdout, re.M):
        raise Failure("dh_auto_test ran no suite:\n%s" % tail(p.stdout))
    expect_no_package_tests(os.path.join(src, objs[0]), "dh_auto_test")
    debs = sorted((f for f in os.listdir(work) if f.endswith(".deb")), key=lambda f: f.split("_")[0])
    if [f.split("_")[0] for f in debs] != ["tellgauge", "tellgauge-dbgsym"]:
        raise Failure("dpkg-buildpackage made %s, expected tellgauge and tellgauge-dbgsym" % debs)
    paths = [os.path.join(work, f) for f in debs]
    report = run(["lintian", "--display-info"] + paths, expect=None).stdout.decode(errors="replace")
    sys.stdout.write(report)
    bad = [line for line in report.splitlines() if line.startswith(("E:", "W:")) or ": hardening-" in line]
    if bad:
        raise Failure("lintian on %s:\n%s" % (" ".join(debs), "\n".join(bad)))
    if "libstdc++6" not in deb_field(paths[0], "Depends"):
        raise Failure("Depends %r: the shared C++ runtime is missing" % deb_field(paths[0], "Depends"))
    root = fresh(os.path.join(work, "root"))
    run(["dpkg-deb", "-x", paths[0], root])
    pcs = [os.path.join(d, "tellgauge.pc") for d, _, names in os.walk(root) if "tellgauge.pc" in names]
    if len(pcs) != 1:
        raise Failure("the .deb holds %d tellgauge.pc" % len(pcs))
    with open(pcs[0]) as f:
        expect_pc_prefix(f.read(), "the packaging template's .deb")
    doc = os.path.join(root, "usr", "share", "doc", "tellgauge")
    if sorted(os.listdir(doc)) != ["NEWS.gz", "changelog.Debian.gz", "copyright"]:
        raise Failure("%s holds %s" % (doc, sorted(os.listdir(doc))))
    check_programs(os.path.join(root, "usr", "bin"), fresh(os.path.join(work, "run")))


def cmd_rpmbuild(opts):
    missing = [p for p in ("rpmbuild", "rpmlint", "rpmsign", "gpg", "git") if not shutil.which(p)]
    if missing:
        print("SKIPPED: %s not installed (apt-get install rpm rpmlint gpg git); the RPM build file is unchecked"
              % " and ".join(missing))
        return 77
    work = fresh(opts.work)
    scratch = rpm_scratch("tellgauge-rpmbuild-", "the RPM build file")
    if not scratch:
        return 77
    try:
        release = os.path.join(scratch, "tellgauge-%s.tar.gz" % opts.version)
        run(["cmake", "-DSOURCE=" + opts.project, "-DOUTPUT=" + release, "-DPREFIX=tellgauge-" + opts.version,
             "-DGIT=" + shutil.which("git"), "-P", os.path.join(ROOT, "cmake", "source_release.cmake")])
        # As a packager builds the release: a home page and a packager named,
        # the build dependencies installed by dpkg, which rpm's own database
        # does not know of (--nodeps).
        rpmbuild = ["rpmbuild", "-ta", "--nodeps", "--define", "tellgauge_url https://tellgauge.invalid/",
                    "--define", "packager " + PACKAGER]
        # The suite in %check, and the packages as the RPM distributions lay
        # them out, for rpmlint.
        p = run(rpmbuild + ["--define", "_topdir " + os.path.join(scratch, "top"), release],
                env=without_maintainer())
        if not re.search(rb"^100% tests passed, 0 tests failed out of [1-9]", p.stdout, re.M):
            raise Failure("%%check ran no suite:\n%s" % tail(p.stdout))
        made = [os.path.join(d, f) for d, _, names in os.walk(os.path.join(scratch, "top", "RPMS"))
                for f in names if f.endswith(".rpm")]
        for f in made:
            shutil.move(f, work)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    rpms = sorted(f for f in os.listdir(work) if f.endswith(".rpm"))
    names = [re.sub(r"-%s-1\..*" % re.escape(opts.version), "", f) for f in rpms]
    if names != ["tellgauge", "tellgauge-debuginfo", "tellgauge-devel"]:
        raise Failure("rpmbuild -ta made %s" % rpms)
    # The licences' directory is named for each package, with its version
    # under some rpm releases.
    for f in (rpms[0], rpms[2]):
        licence = r"/usr/share/licenses/%s(-%s)?/LICENSE" % (
            re.escape(re.sub(r"-%s-1\..*" % re.escape(opts.version), "", f)), re.escape(opts.version))
        files = run(["rpm", "-qpl", os.path.join(work, f)]).stdout.decode().split()
        licences = run(["rpm", "-qpL", os.path.join(work, f)]).stdout.decode().split()
        if len(licences) != 1 or not re.fullmatch(licence, licences[0]) or "/usr/share/doc/tellgauge/LICENSE" in files:
            raise Failure("%s has the licence files %s, expected %s as %%license:\n%s" % (
                f, licences, licence, "\n".join(files)))
    expect_pc_prefix(rpm_pc(os.path.join(work, rpms[2])), rpms[2])
    lint_rpms([os.path.join(work, rpms[0]), os.path.join(work, rpms[2])], work)


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    m = sub.add_parser("man")
    m.add_argument("--groff", required=True)
    m.add_argument("--mandoc", required=True)
    m.add_argument("--version", required=True)
    m.add_argument("pages", nargs="+")
    for name in ("tree", "consumer", "packages", "lintian", "rpmlint"):
        s = sub.add_parser(name)
        s.add_argument("--build", required=name not in ("lintian", "rpmlint"))
        s.add_argument("--work", required=True)
        add_layout(s)
        if name == "consumer":
            s.add_argument("--source", required=True)
        if name in ("consumer", "lintian", "rpmlint"):
            s.add_argument("--project", required=name != "consumer")
        if name in ("consumer", "lintian"):
            s.add_argument("--toolchain")
    for name in ("debian", "rpmbuild"):
        r = sub.add_parser(name)
        r.add_argument("--project", required=True)
        r.add_argument("--work", required=True)
        r.add_argument("--version", required=True)
    return run_command(ap, {"man": cmd_man, "tree": cmd_tree, "consumer": cmd_consumer,
                            "packages": cmd_packages, "lintian": cmd_lintian,
                            "rpmlint": cmd_rpmlint, "debian": cmd_debian, "rpmbuild": cmd_rpmbuild})


if __name__ == "__main__":
    sys.exit(main())
