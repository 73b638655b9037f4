#!/usr/bin/env python3
"""The installed package used from every build system, run by CTest.

  consumers.py prefixes --project P --work W TARGET...
      builds this project for each TARGET (a toolchain in cmake/toolchains)
      and installs it into W/TARGET
  consumers.py meson|make|autoconf --build B --source S --work W --cross C
      installs B, then builds the consumer project S/<system> natively, for
      s390x from the install in C/s390x-linux-gnu (the programs run under
      qemu), and for s390x without naming the emulator, which must fail
  consumers.py cmake --build B --source S --project P --work W --cross C
      CMake projects against the install: the configure-time errors, the
      scopes and checks of tellgauge_arch_header, the header kept when its
      text is unchanged, and CHECK failing on a mismatched flag for i686

Every step runs with TZ=UTC and LC_ALL=C; W is emptied first.
"""
import argparse
import collections
import os
import re
import shutil
import stat
import struct
import sys
import time

from verify import ENV, Failure, add_layout, fresh, run, run_command

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "targets"))
import machines  # noqa: E402
from arch_header import header_error  # noqa: E402

CROSS = "s390x-linux-gnu"
# What the consumer program prints for a target, after its greeting.
NATIVE_SAYS = b"built with tellgauge: %d-byte pointers, %s-endian, caches " % (
    struct.calcsize("P"), sys.byteorder.encode())
CROSS_SAYS = b"built with tellgauge: 8-byte pointers, big-endian, caches "


def emulator(target):
    return ["qemu-" + target.split("-")[0], "-L", "/usr/" + target]


def install_native(opts, work):
    prefix = os.path.join(work, "prefix")
    run(["cmake", "--install", opts.build, "--prefix", prefix])
    return prefix


def pkg_config_env(opts, prefix):
    """The environment with prefix's tellgauge.pc on the pkg-config path."""
    return dict(ENV, PKG_CONFIG_PATH=os.path.join(prefix, opts.pkgconfigdir))


def expect_built(build, target, says, emulate=()):
    """The header in build holds target's values (natively: those of the
    compiler's target, if the machine table has it), and archcheck, built
    with it, prints what the target is."""
    values = None
    if target in machines.TARGETS:
        values = machines.values(target)
    with open(os.path.join(build, "arch.h"), "rb") as f:
        error = header_error(f.read(), b"\n", values)
    if error:
        raise Failure("%s/arch.h is not the header for %s: %s" % (build, target, error))
    program = os.path.join(build, "archcheck")
    got = run(list(emulate) + [program]).stdout
    if not got.startswith(says):
        raise Failure("%s wrote %r, expected it to begin with %r" % (program, got, says))


def native_target():
    return run(["c++", "-dumpmachine"]).stdout.decode().strip()


def expect_refused(p, pattern, what):
    out = p.stdout + p.stderr
    if p.returncode == 0 or not re.search(pattern, out):
        raise Failure("%s: status %d, expected a failure matching %r:\n%s" % (
            what, p.returncode, pattern.decode(), out.decode(errors="replace")))


def cross_programs(opts):
    bindir = os.path.join(opts.cross, CROSS, opts.bindir)
    return {name: emulator(CROSS) + [os.path.join(bindir, name)] for name in ("hostgauge", "tellit")}


def cmd_prefixes(opts):
    work = fresh(opts.work)
    for target in opts.targets:
        build = os.path.join(work, "build-" + target)
        toolchain = os.path.join(opts.project, "cmake", "toolchains", target + ".cmake")
        # The layout of the native build, which the other commands are told.
        layout = ["-DCMAKE_INSTALL_BINDIR=" + opts.bindir, "-DTELLGAUGE_INSTALL_CMAKEDIR=" + opts.cmakedir,
                  "-DTELLGAUGE_INSTALL_PKGCONFIGDIR=" + opts.pkgconfigdir,
                  "-DTELLGAUGE_INSTALL_ACLOCALDIR=" + opts.aclocaldir,
                  "-DTELLGAUGE_INSTALL_HEADERCHECKDIR=" + opts.headercheckdir]
        run(["cmake", "-S", opts.project, "-B", build, "-G", opts.generator, "--toolchain", toolchain,
             "-DBUILD_TESTING=OFF", "-DCMAKE_BUILD_TYPE=Release"] + layout)
        run(["cmake", "--build", build])
        run(["cmake", "--install", build, "--prefix", os.path.join(work, target)])


def meson_cross_file(path, opts, binaries):
    lines = ["[binaries]", "cpp = '%s-g++'" % CROSS, "pkgconfig = 'pkg-config'",
             "exe_wrapper = %r" % emulator(CROSS)]
    lines += ["%s = %r" % (name, cmd) for name, cmd in binaries.items()]
    lines += ["", "[built-in options]",
              "pkg_config_path = '%s'" % os.path.join(opts.cross, CROSS, opts.pkgconfigdir),
              "", "[host_machine]", "system = 'linux'", "cpu_family = 's390x'", "cpu = 's390x'",
              "endian = 'big'", ""]
    with open(path, "w") as f:
        f.write("\n".join(lines))
    return path


def cmd_meson(opts):
    work = fresh(opts.work)
    source = os.path.join(opts.source, "meson")
    native = os.path.join(work, "native")
    run(["meson", "setup", native, source], env=pkg_config_env(opts, install_native(opts, work)))
    run(["ninja", "-C", native])
    expect_built(native, native_target(), NATIVE_SAYS)

    cross = os.path.join(work, "cross")
    run(["meson", "setup", "--cross-file",
         meson_cross_file(os.path.join(work, "s390x.ini"), opts, cross_programs(opts)), cross, source])
    run(["ninja", "-C", cross])
    expect_built(cross, CROSS, CROSS_SAYS, emulator(CROSS))

    p = run(["meson", "setup", "--cross-file",
             meson_cross_file(os.path.join(work, "s390x-bare.ini"), opts, {}),
             os.path.join(work, "cross-bare"), source], expect=None)
    expect_refused(p, rb"set hostgauge in the cross file's \[binaries\]", "meson without [binaries]")


def cmd_make(opts):
    work = fresh(opts.work)
    makefile = os.path.join(opts.source, "make", "Makefile")
    native = fresh(os.path.join(work, "native"))
    run(["make", "-f", makefile], cwd=native, env=pkg_config_env(opts, install_native(opts, work)))
    expect_built(native, native_target(), NATIVE_SAYS)

    cross = fresh(os.path.join(work, "cross"))
    given = ["%s=%s" % (name.upper(), " ".join(cmd)) for name, cmd in cross_programs(opts).items()]
    run(["make", "-f", makefile, "CXX=%s-g++" % CROSS] + given, cwd=cross)
    expect_built(cross, CROSS, CROSS_SAYS, emulator(CROSS))

    bare = fresh(os.path.join(work, "cross-bare"))
    p = run(["make", "-f", makefile, "CXX=%s-g++" % CROSS], cwd=bare, expect=None)
    expect_refused(p, rb"set HOSTGAUGE to the command", "make without HOSTGAUGE")
    if os.listdir(bare):
        raise Failure("make without HOSTGAUGE left %s" % os.listdir(bare))


def cmd_autoconf(opts):
    work = fresh(opts.work)
    prefix = install_native(opts, work)
    # autoconf writes configure next to configure.ac: into a copy.
    copy = os.path.join(work, "src")
    shutil.copytree(opts.source, copy)
    source = os.path.join(copy, "autoconf")
    run(["aclocal", "-I", os.path.join(prefix, opts.aclocaldir)], cwd=source)
    run(["autoconf"], cwd=source)
    configure = os.path.join(source, "configure")

    native = fresh(os.path.join(work, "native"))
    run([configure], cwd=native, env=pkg_config_env(opts, prefix))
    run(["make"], cwd=native)
    expect_built(native, native_target(), NATIVE_SAYS)

    cross = fresh(os.path.join(work, "cross"))
    given = ["%s=%s" % (name.upper(), " ".join(cmd)) for name, cmd in cross_programs(opts).items()]
    run([configure, "--host=" + CROSS] + given, cwd=cross)
    run(["make"], cwd=cross)
    expect_built(cross, CROSS, CROSS_SAYS, emulator(CROSS))

    bare = fresh(os.path.join(work, "cross-bare"))
    p = run([configure, "--host=" + CROSS], cwd=bare, expect=None, env=pkg_config_env(opts, prefix))
    expect_refused(p, rb"cross-compiling for s390x-linux-gnu: set HOSTGAUGE to the command",
                   "configure --host without HOSTGAUGE")


FIND = "find_package(tellgauge CONFIG REQUIRED COMPONENTS tellit hostgauge)"
# A project around tellgauge_arch_header: its find_package and the lines after
# it; cross: None, "emulator" (the s390x toolchain) or "bare" (the same without
# its emulator); extra cache settings; whether to build it after configuring;
# and what its failure must show (None: configure and build succeed).
Case = collections.namedtuple("Case", "name body cross extra build refusal find",
                              defaults=(None, [], False, None, FIND))
CMAKE_CASES = [
    Case("cross-no-emulator", "add_executable(app main.c)\ntellgauge_arch_header(arch.h TARGET app)",
         cross="bare",
         refusal=rb"CMAKE_CROSSCOMPILING_EMULATOR is not set\..*TELLGAUGE_HOST_RUNS_TARGET=ON"),
    Case("cross-no-emulator-command", "tellgauge_command(run tellit)", cross="bare",
         refusal=rb"tellit is a program of that target, but CMAKE_CROSSCOMPILING_EMULATOR is not set"),
    Case("cross-host-runs-target", "add_executable(app main.c)\ntellgauge_arch_header(arch.h TARGET app)",
         cross="bare", extra=["-DTELLGAUGE_HOST_RUNS_TARGET=ON"]),
    Case("cross-emulator-command",
         "tellgauge_command(run tellit)\nadd_custom_target(say ALL COMMAND ${run} -w said -q ok VERBATIM)",
         cross="emulator", build=True),
    Case("target-not-yet", "tellgauge_arch_header(arch.h TARGET app)\nadd_executable(app main.c)",
         refusal=rb"TARGET app does not exist yet"),
    Case("bad-scope", "add_executable(app main.c)\ntellgauge_arch_header(arch.h TARGET app SCOPE OPEN)",
         refusal=rb"SCOPE is 'OPEN'; expected PRIVATE, PUBLIC or INTERFACE"),
    Case("unknown-program", "tellgauge_command(run gauge)", refusal=rb"unknown program 'gauge'"),
    Case("old-cmake", "", find="set(CMAKE_VERSION 3.19.8)\n" + FIND,
         refusal=rb"needs CMake 3\.20 or later for tellgauge_arch_header; this is CMake 3\.19\.8"),
    Case("unknown-component", "",
         find="find_package(tellgauge CONFIG REQUIRED COMPONENTS tellit nosuch)",
         refusal=rb"tellgauge has no component nosuch; its components are tellit and hostgauge"),
    # The header's directory reaches a library's dependants only when PUBLIC.
    Case("scope-public", "add_library(lib STATIC lib.c)\n"
         "tellgauge_arch_header(arch.h TARGET lib SCOPE PUBLIC)\n"
         "add_executable(app main.c)\ntarget_link_libraries(app PRIVATE lib)", build=True),
    Case("scope-private", "add_library(lib STATIC lib.c)\ntellgauge_arch_header(arch.h TARGET lib)\n"
         "add_executable(app main.c)\ntarget_link_libraries(app PRIVATE lib)", build=True,
         refusal=rb"arch\.h: No such file"),
    # An interface library carries the header to what links to it.
    Case("interface-target", "add_library(archinfo INTERFACE)\n"
         "tellgauge_arch_header(arch.h TARGET archinfo SCOPE INTERFACE CHECK)\n"
         "add_executable(app main.c)\ntarget_link_libraries(app PRIVATE archinfo)", build=True),
    Case("interface-target-private", "add_library(archinfo INTERFACE)\n"
         "tellgauge_arch_header(arch.h TARGET archinfo)",
         refusal=rb"TARGET archinfo is an interface library; give SCOPE INTERFACE"),
    # CHECK takes the target's own options, and those it gets from libraries.
    Case("check-target-option", "add_executable(app main.c)\n"
         "target_compile_options(app PRIVATE -fpack-struct)\n"
         "tellgauge_arch_header(arch.h TARGET app CHECK)", build=True,
         refusal=rb"disagrees with this compiler: ARCH_ALIGN_SHORT_MOD =="),
    Case("check-usage-requirement", "add_library(packed INTERFACE)\n"
         "target_compile_options(packed INTERFACE -fpack-struct)\nadd_executable(app main.c)\n"
         "target_link_libraries(app PRIVATE packed)\ntellgauge_arch_header(arch.h TARGET app CHECK)",
         build=True, refusal=rb"disagrees with this compiler: ARCH_ALIGN_SHORT_MOD =="),
    Case("check-no-target", "tellgauge_arch_header(arch.h CHECK)", extra=["-DCMAKE_C_FLAGS=-fpack-struct"],
         build=True, refusal=rb"disagrees with this compiler: ARCH_ALIGN_SHORT_MOD =="),
    # Options meant for one language reach only the checks in that language.
    Case("check-one-language-options", "add_executable(app main.c)\n"
         "target_compile_options(app PRIVATE -Werror -Wstrict-prototypes)\n"
         "add_executable(cxxapp app.cpp)\n"
         "target_compile_options(cxxapp PRIVATE -Werror -Woverloaded-virtual)\n"
         "tellgauge_arch_header(arch.h TARGET app cxxapp CHECK)", build=True),
    Case("check-agrees", "add_executable(app main.c)\n"
         "tellgauge_arch_header(gen/machine.h TARGET app CHECK)\n"
         "target_compile_definitions(app PRIVATE MACHINE_H)", build=True),
]


def write_project(src, name, find, body):
    fresh(src)
    with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
        f.write("cmake_minimum_required(VERSION 3.20)\nproject(%s LANGUAGES C CXX)\n%s\n%s\n"
                % (name.replace("-", "_"), find, body))
    with open(os.path.join(src, "main.c"), "w") as f:
        f.write('#ifdef MACHINE_H\n#include "machine.h"\n#else\n#include "arch.h"\n#endif\n'
                "int main(void) { return ARCH_SIZEOF_PTR > 0 ? 0 : 1; }\n")
    with open(os.path.join(src, "app.cpp"), "w") as f:
        f.write('#include "arch.h"\nint main() { return ARCH_SIZEOF_PTR > 0 ? 0 : 1; }\n')
    with open(os.path.join(src, "lib.c"), "w") as f:
        f.write('#include "arch.h"\nint lib(void) { return ARCH_SIZEOF_PTR; }\n')


def cross_toolchain(opts, work, kind):
    """The s390x toolchain, with its emulator or without."""
    path = os.path.join(work, "s390x-%s.cmake" % kind)
    with open(path, "w") as f:
        f.write('include("%s")\n' % os.path.join(opts.project, "cmake", "toolchains", CROSS + ".cmake"))
        if kind == "bare":
            f.write("unset(CMAKE_CROSSCOMPILING_EMULATOR)\n")
    return path


def check_cmake_cases(opts, work, prefix):
    failed = []
    for case in CMAKE_CASES:
        src = os.path.join(work, case.name, "src")
        build = os.path.join(work, case.name, "build")
        write_project(src, case.name, case.find, case.body)
        locate = ["-DCMAKE_PREFIX_PATH=" + prefix]
        if case.cross:
            locate = ["--toolchain", cross_toolchain(opts, work, case.cross),
                      "-Dtellgauge_DIR=" + os.path.join(opts.cross, CROSS, opts.cmakedir)]
        p = run(["cmake", "-S", src, "-B", build, "-G", opts.generator] + locate + case.extra,
                expect=None)
        if p.returncode == 0 and case.build:
            p = run(["cmake", "--build", build], expect=None)
        # CMake wraps its messages' lines.
        out = re.sub(rb"\s+", b" ", p.stdout + p.stderr)
        if case.refusal is None and p.returncode != 0:
            failed.append("%s: status %d\n%s" % (case.name, p.returncode, out.decode(errors="replace")))
        elif case.refusal is not None and (p.returncode == 0 or not re.search(case.refusal, out, re.S)):
            failed.append("%s: status %d, expected a failure matching %r\n%s" % (
                case.name, p.returncode, case.refusal.decode(), out.decode(errors="replace")))
    if failed:
        raise Failure("\n".join(failed))


def check_header_kept(opts, work, prefix):
    """The header is probed again when hostgauge changes, and replaced only when
    its text changes: a stand-in hostgauge writes a chosen text and logs each run."""
    src = os.path.join(work, "kept", "src")
    build = os.path.join(work, "kept", "build")
    write_project(src, "kept", FIND, "add_executable(probe IMPORTED)\n"
                  'set_target_properties(probe PROPERTIES IMPORTED_LOCATION "%s")\n'
                  "add_executable(app main.c)\ntellgauge_arch_header(gen/arch.h TARGET app HOSTGAUGE probe)"
                  % os.path.join(work, "kept", "probe.sh"))
    text = os.path.join(work, "kept", "text.h")
    log = os.path.join(work, "kept", "probe.log")
    probe = os.path.join(work, "kept", "probe.sh")

    def set_probe(define):
        with open(text, "w") as f:
            f.write("#define ARCH_SIZEOF_PTR %d\n" % define)
        with open(probe, "w") as f:
            f.write('#!/bin/sh\necho run >> "%s"\ncat "%s" > "$1"\n' % (log, text))
        os.chmod(probe, stat.S_IRWXU)

    def build_and_look():
        run(["cmake", "--build", build])
        header = os.path.join(build, "gen", "arch.h")
        with open(log) as f:
            runs = len(f.read().split())
        with open(header, "rb") as f:
            content = f.read()
        objects = [os.path.join(d, n) for d, _, ns in os.walk(build) for n in ns if n == "main.c.o"]
        return runs, content, os.stat(header).st_mtime_ns, os.stat(objects[0]).st_mtime_ns

    def later():
        # A new time stamp, even on a file system with coarse times.
        time.sleep(1.1)

    set_probe(4)
    run(["cmake", "-S", src, "-B", build, "-G", opts.generator, "-DCMAKE_PREFIX_PATH=" + prefix])
    first = build_and_look()
    steps = []
    later()
    steps.append(("nothing changed", build_and_look(), (1, first[1], first[2], first[3])))
    set_probe(4)
    steps.append(("the probe changed, the text did not", build_and_look(), (2, first[1], first[2], first[3])))
    later()
    set_probe(8)
    got = build_and_look()
    steps.append(("the probe and its text changed", got[:2], (3, b"#define ARCH_SIZEOF_PTR 8\n")))
    if got[2] == first[2] or got[3] == first[3]:
        raise Failure("a new header did not rebuild its dependant: %r then %r" % (first, got))
    for what, have, want in steps:
        if have != want:
            raise Failure("%s: (runs, header, header time, object time) %r, expected %r" % (what, have, want))


def check_mismatch(opts, work):
    """CHECK fails the build on a flag that changes the layout the header
    describes (i686 aligns double to 4, -malign-double to 8), naming the line."""
    config = os.path.join(opts.cross, "i686-linux-gnu", opts.cmakedir)
    toolchain = os.path.join(opts.project, "cmake", "toolchains", "i686-linux-gnu.cmake")
    for flags, refusal in [("", None),
                           ("-malign-double", rb"disagrees with this compiler: ARCH_ALIGN_DOUBLE_MOD ==")]:
        build = os.path.join(work, "i686" + flags)
        run(["cmake", "-S", opts.source, "-B", build, "-G", opts.generator, "--toolchain", toolchain,
             "-Dtellgauge_DIR=" + config, "-DCMAKE_CXX_FLAGS=" + flags])
        p = run(["cmake", "--build", build], expect=None if refusal else 0)
        if refusal:
            expect_refused(p, refusal, "CHECK with " + flags)
            if re.search(rb"ARCH_ALIGN_(SHORT|INT|LONG|PTR|FLOAT)_MOD", p.stdout + p.stderr):
                raise Failure("CHECK with %s blamed another line:\n%s" % (flags, p.stdout.decode()))


def cmd_cmake(opts):
    work = fresh(opts.work)
    prefix = install_native(opts, work)
    check_cmake_cases(opts, work, prefix)
    check_header_kept(opts, work, prefix)
    check_mismatch(opts, work)


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("prefixes")
    p.add_argument("--project", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("targets", nargs="+")
    add_layout(p)
    for name in ("meson", "make", "autoconf", "cmake"):
        s = sub.add_parser(name)
        s.add_argument("--build", required=True)
        s.add_argument("--source", required=True)
        s.add_argument("--work", required=True)
        s.add_argument("--cross", required=True)
        s.add_argument("--project")
        add_layout(s)
    return run_command(ap, {"prefixes": cmd_prefixes, "meson": cmd_meson, "make": cmd_make,
                            "autoconf": cmd_autoconf, "cmake": cmd_cmake})


if __name__ == "__main__":
    sys.exit(main())
