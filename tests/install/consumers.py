#!/usr/bin/env python3
"""The installed package used from every build system, run by CTest.

  consumers.py prefixes --project P --work W TARGET...
      builds this project for each TARGET (a toolchain in cmake/toolchains)
      and installs it into W/TARGET
  consumers.py meson|make|autoconf --build B --source S --work W --cross C
      installs B, then builds the consumer project S/<system> natively, for
      s390x from the install in C/s390x-linux-gnu (the programs run under
      qemu), and for s390x without naming the emulator, which must fail;
      the builds under qemu name the cache sizes measured there, once,
      unless pinned; Meson also from that install put under a prefix with a space, under
      qemu and from the probe, and with the sources as a CMake subproject;
      make and configure, which make's include splits on spaces, are named
      by relative paths, and through a path with a space they stop with a
      message
  consumers.py readme --project P --work W
      the commands of the README and the pages beside it (docs/) for the
      quick start, whose configure says nothing of packaging, the install,
      the s390x .deb, the CMake example, the s390x install, the CMake example
      for s390x from the probe and the Meson, make and autoconf examples, as
      printed and in order, in a fresh shell's environment with W/home as
      HOME, in a copy of the tracked files of a P that a user left after
      those steps (their directories, a link out of the tree); the README's
      examples of each program; the Meson lines (natively and with the
      page's s390x machine files) and both subproject examples in projects
      of their own; then the install and the uninstall
      with a HOME that has a space; every other command block is listed
      with the reason it is not run
  consumers.py cmake --build B --source S --project P --work W --cross C
      CMake projects against the install: the configure-time errors, the
      scopes and checks of tellgauge_arch_header, the header kept when its
      text is unchanged, a library exported with the header in its interface
      and used from its install, P as a subproject (add_subdirectory and
      FetchContent, natively and for s390x), the parent of tests/consumer/embed
      installing tellgauge's files only when TELLGAUGE_INSTALL asks, CHECK failing on a mismatched
      flag for i686, the header from the probe in s390x builds without an
      emulator, and pinned values giving the same bytes natively, under qemu
      and from the probe

Every step runs with TZ=UTC and LC_ALL=C; W is emptied first.
"""
import argparse
import collections
import os
import re
import shlex
import shutil
import stat
import struct
import sys
import time

from verify import (BUILD_FLAGS, ENV, Failure, add_layout, copy_tree, files_under, find_package_args,
                    for_another_target, fresh, run, run_command, skipped_without, tail, target_toolchain,
                    tracked_files, without_maintainer)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "targets"))
import machines  # noqa: E402
from arch_header import header_error  # noqa: E402

CROSS = "s390x-linux-gnu"
# The targets of the installs in --cross C.
CROSS_TARGETS = (CROSS, "i686-linux-gnu")
# What the consumer program prints for a target, after its greeting.
NATIVE_SAYS = b"built with tellgauge: %d-byte pointers, %s-endian, caches " % (
    struct.calcsize("P"), sys.byteorder.encode())
CROSS_SAYS = b"built with tellgauge: 8-byte pointers, big-endian, caches "


def emulator(target):
    return ["qemu-" + target.split("-")[0], "-L", "/usr/" + target]


def install_native(opts, work, name="prefix"):
    prefix = os.path.join(work, name)
    run(["cmake", "--install", opts.build, "--prefix", prefix])
    return prefix


def pkg_config_env(opts, prefix, **more):
    """The environment with prefix's tellgauge.pc on the pkg-config path."""
    return dict(ENV, PKG_CONFIG_PATH=os.path.join(prefix, opts.pkgconfigdir), **more)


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
    if p.returncode == 0 or not re.search(pattern, re.sub(rb"\s+", b" ", out)):
        raise Failure("%s: %s: status %d, expected a failure matching %r:\n%s" % (
            what, " ".join(map(str, p.args)), p.returncode, pattern.decode(), tail(out)))


def cross_programs(opts, prefix=None):
    bindir = os.path.join(prefix or os.path.join(opts.cross, CROSS), opts.bindir)
    return {name: emulator(CROSS) + [os.path.join(bindir, name)] for name in ("hostgauge", "tellit")}


def native_programs(opts, prefix):
    """The build machine's programs, which a cross build must not take."""
    return {name: [os.path.join(prefix, opts.bindir, name)] for name in ("hostgauge", "tellit")}


def given(programs):
    """make's and configure's HOSTGAUGE=... TELLIT=... for programs, each a
    command as shell words."""
    return ["%s=%s" % (name.upper(), " ".join(map(shlex.quote, cmd))) for name, cmd in programs.items()]


# The check fails on a layout flag and on a header from the build machine's
# hostgauge in an s390x build, naming the line; nothing is run.
PACKED = rb"disagrees with this compiler: ARCH_ALIGN_SHORT_MOD =="
WRONG_MACHINE = rb"disagrees with this compiler: ARCH_IS_BIG_ENDIAN =="

# A stand-in hostgauge: the real one, and a mark at the end of the header.
STAND_IN = '#!/bin/sh\n"%s" "$1" && echo "/* probed again */" >> "$1"\n'
MARK = b"/* probed again */\n"


def expect_probed_again(build_again, header, hostgauge):
    """A hostgauge reinstalled with an older file time, as dpkg and `cp -p`
    leave it, is probed again; an unchanged one is not."""
    real = hostgauge + ".real"
    shutil.copy2(hostgauge, real)
    before = os.stat(hostgauge)
    older = (before.st_atime_ns - 10**12, before.st_mtime_ns - 10**12)

    def reinstall(content):
        new = hostgauge + ".new"
        with open(new, "wb") as f:
            f.write(content)
        os.chmod(new, 0o755)
        os.utime(new, ns=older)
        os.replace(new, hostgauge)

    def look():
        with open(header, "rb") as f:
            return f.read().endswith(MARK), os.stat(header).st_mtime_ns

    reinstall((STAND_IN % real).encode())
    build_again()
    marked, when = look()
    if not marked:
        raise Failure("a hostgauge reinstalled with an older time was not run again for %s" % header)
    build_again()
    if look() != (True, when):
        raise Failure("an unchanged hostgauge was run again for %s" % header)
    with open(real, "rb") as f:
        reinstall(f.read())
    os.remove(real)
    build_again()
    if look()[0]:
        raise Failure("the original hostgauge, put back with an older time, was not run again")


# The four values only a run shows, as an s390x run gives them (the caches
# as a machine may have them).
PINNED = ["ARCH_CACHE1_SIZE=32768", "ARCH_CACHE2_SIZE=262144", "ARCH_PTRS_ARE_SIGNED=0",
          "ARCH_CAN_SHIFT_FULL_LONG=0"]


# The C++ compilers a C project must not need.
CXX_COMPILERS = ["c++", "g++", "clang++", CROSS + "-g++", CROSS + "-c++"]


def no_emulator_env(work, name, env=ENV, also=()):
    """env with a qemu for the cross target (and the programs also) first on
    the PATH, each failing and leaving a file saying it ran: (env, that
    file)."""
    shadow = fresh(os.path.join(work, "no-emulator-" + name))
    ran = os.path.join(shadow, "ran")
    for program in [emulator(CROSS)[0]] + list(also):
        path = os.path.join(shadow, program)
        with open(path, "w") as f:
            f.write('#!/bin/sh\necho "%s $@" >> "%s"\nexit 1\n' % (program, ran))
        os.chmod(path, 0o755)
    return dict(env, PATH=shadow + os.pathsep + env["PATH"]), ran


def expect_c_only(p, ran, what):
    """A C project's build ran neither the emulator nor a C++ compiler and
    named nothing C++."""
    expect_no_emulator(ran, what)
    out = p.stdout + p.stderr
    named = re.search(rb".*(C\+\+|CXX|g\+\+).*", out)
    if named:
        raise Failure("%s named C++: %r\n%s" % (what, named.group(0), tail(out)))


def expect_pinned(build):
    with open(os.path.join(build, "arch.h"), "rb") as f:
        header = f.read()
    for given in PINNED:
        if b"#define %s %s\n" % tuple(given.encode().split(b"=")) not in header:
            raise Failure("%s/arch.h does not pin %s:\n%s" % (build, given, header.decode()))


# What each build system says, once, of a header whose cache sizes an
# emulated run measured: the values, and how to pin them.
EMULATED = rb"ran under an emulator, whose timing gave "
CACHES = rb"ARCH_CACHE1_SIZE \d+ and ARCH_CACHE2_SIZE \d+, not the %s's caches; pin them "
MAKE_EMULATED = rb"arch\.h: hostgauge " + EMULATED + CACHES % b"target" + \
    rb"with make ARCH_CACHE1_SIZE=<bytes> ARCH_CACHE2_SIZE=<bytes>"
AUTOCONF_EMULATED = rb"configure: arch\.h: hostgauge " + EMULATED + CACHES % b"host system" + \
    rb"with configure tellgauge_cv_arch_cache1_size=<bytes> tellgauge_cv_arch_cache2_size=<bytes>"
MESON_EMULATED = rb"arch\.h: hostgauge " + EMULATED + CACHES % b"host machine" + \
    rb"in the cross file's \[properties\]: tellgauge_values = \['ARCH_CACHE1_SIZE=<bytes>', 'ARCH_CACHE2_SIZE=<bytes>'\]"


def expect_emulated_caches(p, pattern, what):
    """p's output says once what pattern gives, or (None) nothing of an emulated run."""
    out = re.sub(rb"\s+", b" ", p.stdout + p.stderr)
    said = out.count(EMULATED)
    if (said, bool(pattern and re.search(pattern, out))) != ((1, True) if pattern else (0, False)):
        raise Failure("%s: said %d times that the caches were measured under an emulator, expected %s:\n%s" % (
            what, said, "once, matching %r" % pattern.decode() if pattern else "never", tail(p.stdout + p.stderr)))


def expect_same_header(a, b):
    with open(os.path.join(a, "arch.h"), "rb") as f, open(os.path.join(b, "arch.h"), "rb") as g:
        first, second = f.read(), g.read()
    if first != second:
        raise Failure("%s/arch.h and %s/arch.h differ:\n%s\n%s" % (a, b, first.decode(), second.decode()))


def expect_no_emulator(ran, what):
    if os.path.exists(ran):
        with open(ran) as f:
            raise Failure("%s ran the emulator: %s" % (what, f.read()))


def clang_env(env, compiler="clang++"):
    if not shutil.which(compiler):
        raise Failure("%s is not installed (.ci/deps installs it)" % compiler)
    return dict(env, CXX=compiler)


def cmd_prefixes(opts):
    if skipped_without(map(target_toolchain, opts.targets), "the installs for other targets"):
        return 77
    work = fresh(opts.work)
    for target in opts.targets:
        build = os.path.join(work, "build-" + target)
        toolchain = os.path.join(opts.project, "cmake", "toolchains", target + ".cmake")
        # The layout of the native build, which the other commands are told.
        layout = ["-DCMAKE_INSTALL_BINDIR=" + opts.bindir, "-DTELLGAUGE_INSTALL_CMAKEDIR=" + opts.cmakedir,
                  "-DTELLGAUGE_INSTALL_PKGCONFIGDIR=" + opts.pkgconfigdir,
                  "-DTELLGAUGE_INSTALL_ACLOCALDIR=" + opts.aclocaldir,
                  "-DTELLGAUGE_INSTALL_HEADERCHECKDIR=" + opts.headercheckdir,
                  "-DTELLGAUGE_INSTALL_PROBEDIR=" + opts.probedir,
                  "-DTELLGAUGE_INSTALL_MESONDIR=" + opts.mesondir]
        env = for_another_target()
        run(["cmake", "-S", opts.project, "-B", build, "-G", opts.generator, "--toolchain", toolchain,
             "-DBUILD_TESTING=OFF", "-DCMAKE_BUILD_TYPE=Release"] + layout, env=env)
        run(["cmake", "--build", build], env=env)
        run(["cmake", "--install", build, "--prefix", os.path.join(work, target)], env=env)


def meson_cross_file(path, opts, binaries, wrapper=True, properties=(), prefix=None, language="cpp"):
    # Without an emulator the probe, a C source, needs the C compiler.
    compilers = {"c": CROSS + "-gcc"}
    if language == "cpp":
        compilers["cpp"] = CROSS + "-g++"
    lines = ["[binaries]"] + ["%s = '%s'" % c for c in compilers.items()] + ["pkgconfig = 'pkg-config'"]
    if wrapper:
        lines.append("exe_wrapper = %r" % emulator(CROSS))
    lines += ["%s = %r" % (name, cmd) for name, cmd in binaries.items()]
    lines += ["", "[properties]", "tellgauge_values = %r" % list(properties)]
    lines += ["", "[built-in options]",
              "pkg_config_path = '%s'" % os.path.join(prefix or os.path.join(opts.cross, CROSS), opts.pkgconfigdir),
              "", "[host_machine]", "system = 'linux'", "cpu_family = 's390x'", "cpu = 's390x'",
              "endian = 'big'", ""]
    with open(path, "w") as f:
        f.write("\n".join(lines))
    return path


def cmd_meson(opts):
    work = fresh(opts.work)
    source = os.path.join(opts.source, "meson")
    prefix = install_native(opts, work)
    env = pkg_config_env(opts, prefix)

    def native(name, options=(), env=env):
        build = os.path.join(work, name)
        run(["meson", "setup"] + list(options) + [build, source], env=env)
        return build, run(["ninja", "-C", build], expect=None)

    for name, build_env in (("native", env), ("clang", clang_env(env)),
                            ("spaces", pkg_config_env(opts, install_native(opts, work, "pre fix")))):
        build, p = native(name, env=build_env)
        if p.returncode:
            raise Failure("meson %s: ninja failed:\n%s" % (name, tail(p.stdout + p.stderr)))
        expect_built(build, native_target(), NATIVE_SAYS)
    build = os.path.join(work, "native")
    expect_probed_again(lambda: run(["ninja", "-C", build]), os.path.join(build, "arch.h"),
                        os.path.join(prefix, opts.bindir, "hostgauge"))
    expect_refused(native("packed", ["-Dcpp_args=-fpack-struct"])[1], PACKED, "meson with -fpack-struct")

    def cross(name, binaries, wrapper=True, properties=(), env=env, cross_prefix=None, options=(),
              language="cpp"):
        build = os.path.join(work, name)
        cross_file = meson_cross_file(os.path.join(work, name + ".ini"), opts, binaries, wrapper, properties,
                                      cross_prefix, language)
        native_file = os.path.join(work, name + "-native.ini")
        with open(native_file, "w") as f:
            f.write("[binaries]\n" + "".join("%s = %r\n" % (n, os.path.join(prefix, opts.bindir, n))
                                             for n in ("archheader", "tellit")))
        return build, run(["meson", "setup", "--cross-file", cross_file, "--native-file", native_file,
                           "-Dlanguage=" + language] + list(options) + [build, source], env=env, expect=None)

    build, p = cross("cross", cross_programs(opts))
    expect_emulated_caches(run(["ninja", "-C", build]), MESON_EMULATED, "meson for s390x under qemu")
    expect_built(build, CROSS, CROSS_SAYS, emulator(CROSS))
    # The s390x install under a prefix with a space: tellgauge.pc's paths as
    # they stand, hostgauge run under the emulator (the [binaries] entry ends
    # with the very path tellgauge.pc gives), and the probe read without it.
    spaced = os.path.join(work, "s390x pre fix")
    run(["cmake", "--install", os.path.join(opts.cross, "build-" + CROSS), "--prefix", spaced],
        env=for_another_target())
    build, p = cross("cross-spaces", cross_programs(opts, spaced), cross_prefix=spaced)
    built = run(["ninja", "-C", build]).stdout
    if b"arch.h from the probe" in built:
        raise Failure("meson for s390x took the probe with hostgauge in [binaries]:\n" + tail(built))
    expect_built(build, CROSS, CROSS_SAYS, emulator(CROSS))
    spaced_env, ran = no_emulator_env(work, "meson-spaces", env)
    build, p = cross("cross-probe-spaces", {}, wrapper=False, properties=PINNED, env=spaced_env,
                     cross_prefix=spaced)
    run(["ninja", "-C", build], env=spaced_env)
    expect_no_emulator(ran, "meson for s390x from the probe under a prefix with a space")
    expect_built(build, CROSS, CROSS_SAYS, emulator(CROSS))
    build, p = cross("cross-native-hostgauge", native_programs(opts, prefix))
    expect_refused(run(["ninja", "-C", build], expect=None), WRONG_MACHINE,
                   "meson for s390x with the build machine's hostgauge")
    # Without hostgauge in [binaries], and no emulator anywhere: the header
    # from the probe, read by the native file's archheader; pinned from
    # [properties], the bytes of the emulated run's pinned header.
    probe_env, ran = no_emulator_env(work, "meson", env)
    probe, p = cross("cross-probe", {}, wrapper=False, properties=PINNED, env=probe_env)
    run(["ninja", "-C", probe], env=probe_env)
    expect_no_emulator(ran, "meson for s390x from the probe")
    expect_built(probe, CROSS, CROSS_SAYS, emulator(CROSS))
    pinned, _ = cross("cross-pinned", cross_programs(opts), properties=PINNED)
    expect_emulated_caches(run(["ninja", "-C", pinned]), None, "meson for s390x under qemu, pinned")
    expect_same_header(pinned, probe)
    # The probe without the project's LTO, whose objects hold no records;
    # a C project with no C++ compiler.
    for name, options, language, also in (("cross-probe-lto", ["-Db_lto=true"], "cpp", ()),
                                          ("cross-probe-c", [], "c", CXX_COMPILERS)):
        case_env, ran = no_emulator_env(work, "meson-" + name, env, also)
        build, p = cross(name, {}, wrapper=False, properties=PINNED, env=case_env, options=options,
                         language=language)
        built = run(["ninja", "-C", build], env=case_env, expect=None)
        if p.returncode or built.returncode:
            raise Failure("meson %s:\n%s" % (name, tail(p.stdout + p.stderr + built.stdout + built.stderr)))
        if also:
            expect_c_only(p, ran, "meson " + name)
        expect_no_emulator(ran, "meson " + name)
        expect_built(build, CROSS, CROSS_SAYS, emulator(CROSS))
        expect_same_header(pinned, build)
    build, p = cross("cross-probe-unknown", {}, wrapper=False)
    built = run(["ninja", "-C", build, "arch.h"]).stdout
    if b"arch.h from the probe, without running the host machine: ARCH_CACHE1_SIZE, ARCH_CACHE2_SIZE, " \
            b"ARCH_PTRS_ARE_SIGNED, ARCH_CAN_SHIFT_FULL_LONG known only there" not in built:
        raise Failure("meson from the probe did not name the values left unknown:\n" + tail(built))
    # Natively, [properties] of a native file pin the measured header.
    native_file = os.path.join(work, "pinned.ini")
    with open(native_file, "w") as f:
        f.write("[properties]\ntellgauge_values = %r\n" % PINNED)
    build, p = native("native-pinned", ["--native-file", native_file])
    if p.returncode:
        raise Failure("meson native-pinned: ninja failed:\n%s" % tail(p.stdout + p.stderr))
    expect_pinned(build)
    # An emulator, but hostgauge not in [binaries]: tellgauge.pc's, which does not run here.
    bare = os.path.join(work, "cross-bare")
    run(["meson", "setup", "--cross-file", meson_cross_file(bare + ".ini", opts, {}), bare, source])
    if not HOST_RUNS_CROSS:
        expect_refused(run(["ninja", "-C", bare, "arch.h"], expect=None),
                       rb"is a program of the host machine, which does not run here: set hostgauge in the cross "
                       rb"file's \[binaries\] to a list that runs it, the emulator first", "meson without [binaries]")
    check_meson_subproject(opts, work)


def check_meson_subproject(opts, work):
    """tests/consumer/meson-subproject with the project's tracked files as
    its CMake subproject: set up without a warning, its program built with
    the subproject's, and its install holding that program only."""
    src = os.path.join(fresh(os.path.join(work, "embed")), "meson-subproject")
    shutil.copytree(os.path.join(opts.source, "meson-subproject"), src)
    shutil.copy(os.path.join(opts.source, "archcheck.cpp"), os.path.dirname(src))
    copy_tree(opts.project, tracked_files(opts.project), os.path.join(src, "subprojects", "tellgauge"))
    build = os.path.join(src, "build")
    p = run(["meson", "setup", "--prefix", "/usr", build, src])
    warned = [line for line in (p.stdout + p.stderr).decode().split("\n") if "WARNING" in line]
    if warned:
        raise Failure("meson with tellgauge as a subproject warned:\n" + "\n".join(warned))
    run(["ninja", "-C", build])
    expect_built(build, native_target(), NATIVE_SAYS)
    staged = os.path.join(work, "embed-staged")
    run(["meson", "install", "-C", build, "--destdir", staged])
    got = files_under(staged)
    if got != {os.path.join("usr", "bin", "archcheck")}:
        raise Failure("meson install with tellgauge as a subproject installed %s" % sorted(got))


def cmd_make(opts):
    work = fresh(opts.work)
    # make splits the file names it reads on spaces: the Makefile is named
    # from the build directories (all in work) by a relative path, as in the
    # README, which a space above both does not reach.
    makefile = os.path.relpath(os.path.join(opts.source, "make", "Makefile"), os.path.join(work, "native"))
    prefix = install_native(opts, work)
    env = pkg_config_env(opts, prefix)

    def make(name, args=(), env=env, expect=0, makefile=makefile):
        build = fresh(os.path.join(work, name))
        return build, run(["make", "-f", makefile] + list(args), cwd=build, env=env, expect=expect)

    for name, args, build_env in (
            ("native", [], env), ("clang", ["CXX=clang++"], clang_env(env)),
            ("spaces", [], pkg_config_env(opts, install_native(opts, work, "pre fix")))):
        build, _ = make(name, args, build_env)
        expect_built(build, native_target(), NATIVE_SAYS)
    build = os.path.join(work, "native")
    expect_probed_again(lambda: run(["make", "-f", makefile], cwd=build, env=env),
                        os.path.join(build, "arch.h"), os.path.join(prefix, opts.bindir, "hostgauge"))
    # Cleaning needs no pkg-config.
    run(["make", "-f", makefile, "clean"], cwd=build)
    if os.listdir(build):
        raise Failure("make clean left %s" % os.listdir(build))
    expect_refused(make("packed", ["CXXFLAGS=-fpack-struct"], expect=None)[1], PACKED,
                   "make with -fpack-struct")
    # $(PKG_CONFIG) is the pkg-config to ask.
    expect_refused(make("pkg-config-false", env=dict(env, PKG_CONFIG="/bin/false"), expect=None)[1],
                   rb"hostgauge not found", "make with PKG_CONFIG=/bin/false")
    spaced = os.path.join(work, "source dir")
    shutil.copytree(opts.source, spaced)
    expect_refused(make("spaced-makefile", expect=None, makefile=os.path.join(spaced, "make", "Makefile"))[1],
                   rb"make cannot take a Makefile whose path has a space", "make -f through a path with a space")

    cross_cxx = "CXX=%s-g++" % CROSS
    build, p = make("cross", [cross_cxx] + given(cross_programs(opts)))
    expect_emulated_caches(p, MAKE_EMULATED, "make for s390x under qemu")
    expect_built(build, CROSS, CROSS_SAYS, emulator(CROSS))
    expect_refused(make("cross-native-hostgauge", [cross_cxx] + given(native_programs(opts, prefix)),
                        expect=None)[1], WRONG_MACHINE, "make for s390x with the build machine's hostgauge")
    bare, p = make("cross-bare", [cross_cxx], expect=None)
    expect_refused(p, rb"set HOSTGAUGE to the command that runs a hostgauge built for it, or ARCHHEADER "
                   rb"to this machine's archheader", "make without HOSTGAUGE or ARCHHEADER")
    if os.listdir(bare):
        raise Failure("make without HOSTGAUGE left %s" % os.listdir(bare))
    # Without HOSTGAUGE, from the probe: nothing of s390x runs. With the four
    # values given it is the emulated run's header, pinned, byte for byte.
    machine = native_programs(opts, prefix)
    build_machine = ["ARCHHEADER=" + shlex.quote(machine["hostgauge"][0][:-len("hostgauge")] + "archheader")]
    probe_env, ran = no_emulator_env(work, "make", env)
    probe, p = make("cross-probe", [cross_cxx] + build_machine + given({"tellit": machine["tellit"]}) + PINNED,
                    env=probe_env)
    expect_no_emulator(ran, "make for s390x from the probe")
    expect_built(probe, CROSS, CROSS_SAYS, emulator(CROSS))
    pinned, p = make("cross-pinned", [cross_cxx] + build_machine + given(cross_programs(opts)) + PINNED)
    expect_emulated_caches(p, None, "make for s390x under qemu, pinned")
    expect_same_header(pinned, probe)
    # A C project, with no C++ compiler.
    c_env, ran = no_emulator_env(work, "make-c", env, CXX_COMPILERS)
    probe_c, p = make("cross-probe-c", ["LANGUAGE=C", "CC=%s-gcc" % CROSS] + build_machine
                      + given({"tellit": machine["tellit"]}) + PINNED, env=c_env)
    expect_c_only(p, ran, "make for s390x from the probe in C")
    expect_built(probe_c, CROSS, CROSS_SAYS, emulator(CROSS))
    expect_same_header(pinned, probe_c)
    # Natively the values pin the measured header, through tellgauge.pc's archheader.
    native_pinned, _ = make("pinned", PINNED)
    expect_pinned(native_pinned)
    _, p = make("cross-probe-unknown", [cross_cxx, "arch.h"] + build_machine + given({"tellit": machine["tellit"]}))
    if b"without running the target: ARCH_CACHE1_SIZE ARCH_CACHE2_SIZE ARCH_PTRS_ARE_SIGNED " \
            b"ARCH_CAN_SHIFT_FULL_LONG known only on the target" not in p.stdout:
        raise Failure("make from the probe did not name the values left unknown:\n" + tail(p.stdout))


def autoconf_edited(copy, place, prefix, opts, old, new):
    """A copy of the consumer projects at place, its configure.ac with old
    replaced by new and configure made again; place."""
    shutil.copytree(copy, place)
    configure_ac = os.path.join(place, "autoconf", "configure.ac")
    with open(configure_ac) as f:
        text = f.read()
    with open(configure_ac, "w") as f:
        f.write(text.replace(old, new))
    run(["aclocal", "-I", os.path.join(prefix, opts.aclocaldir)], cwd=os.path.join(place, "autoconf"))
    run(["autoconf"], cwd=os.path.join(place, "autoconf"))
    return place


def cmd_autoconf(opts):
    work = fresh(opts.work)
    prefix = install_native(opts, work)
    env = pkg_config_env(opts, prefix)
    # autoconf writes configure next to configure.ac: into a copy.
    copy = os.path.join(work, "src")
    shutil.copytree(opts.source, copy)
    source = os.path.join(copy, "autoconf")
    run(["aclocal", "-I", os.path.join(prefix, opts.aclocaldir)], cwd=source)
    run(["autoconf"], cwd=source)
    # The Makefile includes the plain one from configure's source directory,
    # and make splits that name on spaces: configure is run by a relative
    # path from the build directories (all in work), as in the README.
    configure = os.path.relpath(os.path.join(source, "configure"), os.path.join(work, "native"))

    def configure_in(name, args=(), env=env, expect=0, configure=configure):
        build = fresh(os.path.join(work, name))
        return build, run([configure] + list(args), cwd=build, env=env, expect=expect)

    # Natively, also with --host naming the build machine (no --build) and
    # with clang, and from a prefix with spaces.
    for name, args, build_env in (
            ("native", [], env), ("host-is-build", ["--host=" + native_target()], env),
            ("clang", ["CXX=clang++"], clang_env(env)),
            ("spaces", [], pkg_config_env(opts, install_native(opts, work, "pre fix")))):
        build, _ = configure_in(name, args, build_env)
        run(["make"], cwd=build)
        expect_built(build, native_target(), NATIVE_SAYS)
    build = os.path.join(work, "native")
    expect_probed_again(lambda: run(["make"], cwd=build), os.path.join(build, "arch.h"),
                        os.path.join(prefix, opts.bindir, "hostgauge"))
    expect_refused(configure_in("packed", ["CXXFLAGS=-fpack-struct"], expect=None)[1], PACKED,
                   "configure with -fpack-struct")
    # A language level without static assertions is not checked, and says so.
    _, p = configure_in("c++98", ["CXXFLAGS=-std=c++98"])
    if b"agrees with the C++ compiler... not checked" not in p.stdout:
        raise Failure("configure with -std=c++98 did not say the check was skipped:\n" + tail(p.stdout))
    # $PKG_CONFIG is the pkg-config to ask.
    expect_refused(configure_in("pkg-config-false", env=dict(env, PKG_CONFIG="/bin/false"), expect=None)[1],
                   rb"hostgauge not found", "configure with PKG_CONFIG=/bin/false")
    spaced = os.path.join(work, "source dir")
    shutil.copytree(copy, spaced)
    expect_refused(configure_in("spaced-source", expect=None,
                                configure=os.path.join(spaced, "autoconf", "configure"))[1],
                   rb"has a space, so make cannot include \.\./make/Makefile", "configure through a path with a space")

    check_configure_header_kept(configure_in, configure, env)
    # tellgauge.pc of a version too new for the project is refused.
    newer = autoconf_edited(copy, os.path.join(work, "newer"), prefix, opts,
                            "TELLGAUGE_PROG_HOSTGAUGE([0.1])", "TELLGAUGE_PROG_HOSTGAUGE([99])")
    expect_refused(configure_in("newer-build", expect=None, configure=os.path.relpath(
        os.path.join(newer, "autoconf", "configure"), os.path.join(work, "newer-build")))[1],
        rb"hostgauge not found: no tellgauge\.pc of version 99 or later", "configure asking for tellgauge 99")

    # A cross build asks the host's own pkg-config, when there is one.
    tools = fresh(os.path.join(work, "host-tools"))
    asked = os.path.join(work, "host-pkg-config.log")
    with open(os.path.join(tools, CROSS + "-pkg-config"), "w") as f:
        f.write('#!/bin/sh\necho "$@" >> "%s"\nexec pkg-config "$@"\n' % asked)
    os.chmod(os.path.join(tools, CROSS + "-pkg-config"), 0o755)
    build, p = configure_in("cross", ["--host=" + CROSS] + given(cross_programs(opts)),
                            env=dict(env, PATH=tools + os.pathsep + env["PATH"]))
    if not os.path.exists(asked) or "headercheckdir" not in open(asked).read():
        raise Failure("configure --host=%s did not ask %s-pkg-config for tellgauge.pc" % (CROSS, CROSS))
    built = run(["make"], cwd=build)
    p.stdout += built.stdout
    expect_emulated_caches(p, AUTOCONF_EMULATED, "configure and make for s390x under qemu")
    expect_built(build, CROSS, CROSS_SAYS, emulator(CROSS))
    expect_refused(configure_in("cross-native-hostgauge", ["--host=" + CROSS] + given(native_programs(opts, prefix)),
                                expect=None)[1], WRONG_MACHINE,
                   "configure for s390x with the build machine's hostgauge")
    # Without HOSTGAUGE, the example names the host's own emulator.
    for host, example in ((CROSS, "qemu-s390x -L /usr/s390x-linux-gnu"),
                          ("i686-linux-gnu", "qemu-i386 -L /usr/i686-linux-gnu")):
        expect_refused(configure_in("cross-bare-" + host, ["--build=" + native_target(), "--host=" + host],
                                    expect=None)[1],
                       rb"cross-compiling for %s: set HOSTGAUGE to the command .* HOSTGAUGE=\"%s .* or ARCHHEADER "
                       rb"to this machine's archheader" % (
                           host.encode(), re.escape(example).encode()),
                       "configure --host=%s without HOSTGAUGE or ARCHHEADER" % host)

    # Without HOSTGAUGE, from the probe: nothing of s390x runs. With the four
    # values as cache variables it is the emulated run's header, pinned.
    cached = ["tellgauge_cv_" + given.split("=")[0].lower() + "=" + given.split("=")[1] for given in PINNED]
    machine = native_programs(opts, prefix)
    build_machine = ["ARCHHEADER=" + shlex.quote(os.path.join(prefix, opts.bindir, "archheader"))]
    probe_env, ran = no_emulator_env(work, "autoconf", env)
    probe, _ = configure_in("cross-probe", ["--host=" + CROSS] + build_machine
                            + given({"tellit": machine["tellit"]}) + cached, env=probe_env)
    run(["make"], cwd=probe, env=probe_env)
    expect_no_emulator(ran, "configure for s390x from the probe")
    expect_built(probe, CROSS, CROSS_SAYS, emulator(CROSS))
    pinned, p = configure_in("cross-pinned", ["--host=" + CROSS] + build_machine + given(cross_programs(opts))
                             + cached)
    built = run(["make"], cwd=pinned)
    p.stdout += built.stdout
    expect_emulated_caches(p, None, "configure and make for s390x under qemu, pinned")
    expect_same_header(pinned, probe)
    # archheader's own message when it refuses a value.
    expect_refused(configure_in("cross-probe-refused", ["--host=" + CROSS] + build_machine
                                + given({"tellit": machine["tellit"]}) + ["tellgauge_cv_arch_cache1_size=12"],
                                expect=None)[1],
                   rb"configure: error: archheader: ARCH_CACHE1_SIZE=12: the value is out of range",
                   "configure from the probe with a value archheader refuses")
    # A C project: AC_PROG_CC alone, with no C++ compiler.
    c_only = autoconf_edited(copy, os.path.join(work, "c-only"), prefix, opts, "AC_PROG_CXX\n", "")
    c_env, ran = no_emulator_env(work, "autoconf-c", env, CXX_COMPILERS)
    probe_c, p = configure_in("cross-probe-c", ["--host=" + CROSS] + build_machine
                              + given({"tellit": machine["tellit"]}) + cached, env=c_env,
                              configure=os.path.relpath(os.path.join(c_only, "autoconf", "configure"),
                                                        os.path.join(work, "cross-probe-c")))
    built = run(["make"], cwd=probe_c, env=c_env)
    p.stdout += built.stdout
    expect_c_only(p, ran, "configure for s390x from the probe in C")
    expect_built(probe_c, CROSS, CROSS_SAYS, emulator(CROSS))
    expect_same_header(pinned, probe_c)
    _, p = configure_in("cross-probe-unknown", ["--host=" + CROSS] + build_machine
                        + given({"tellit": machine["tellit"]}))
    if b"arch.h from the probe, without running the host system: ARCH_CACHE1_SIZE ARCH_CACHE2_SIZE " \
            b"ARCH_PTRS_ARE_SIGNED ARCH_CAN_SHIFT_FULL_LONG known only there" not in p.stdout:
        raise Failure("configure from the probe did not name the values left unknown:\n" + tail(p.stdout))
    # Natively the cache variables pin the measured header.
    build, _ = configure_in("pinned", cached)
    run(["make"], cwd=build)
    expect_pinned(build)
    expect_refused(configure_in("value-refused", ["tellgauge_cv_arch_cache1_size=32k"], expect=None)[1],
                   rb"tellgauge_cv_arch_cache1_size is '32k', not a number", "configure with a value not a number")

def check_configure_header_kept(configure_in, configure, env):
    """configure run again leaves a header of the same text as it was, and
    replaces one whose text changed."""
    build, _ = configure_in("header-kept")
    header = os.path.join(build, "arch.h")
    with open(header, "rb") as f:
        text = f.read()
    fixed = os.path.join(build, "fixed-hostgauge")
    with open(fixed, "w") as f:
        f.write('#!/bin/sh\ncat "%s.saved" > "$1"\n' % header)
    os.chmod(fixed, 0o755)
    for content, kept in ((text, True), (text + b"/* another run */\n", False)):
        with open(header + ".saved", "wb") as f:
            f.write(content)
        os.utime(header, (1600000000, 1600000000))
        run([configure, "HOSTGAUGE=" + shlex.quote(fixed)], cwd=build, env=env)
        with open(header, "rb") as f:
            got = f.read()
        if got != content or (os.stat(header).st_mtime == 1600000000) != kept:
            raise Failure("configure run again with a header %s: %s, %s" % (
                "of the same text" if kept else "of another text",
                "the same text" if got == content else "another text",
                "the old time" if os.stat(header).st_mtime == 1600000000 else "a new time"))


FIND = "find_package(tellgauge CONFIG REQUIRED COMPONENTS tellit hostgauge)"
# A project around tellgauge_arch_header: its find_package and the lines after
# it; cross: None, "emulator" (the s390x toolchain) or "bare" (the same without
# its emulator); extra cache settings; whether to build it after configuring;
# what its failure must show (None: configure and build succeed); and what a
# successful run must show.
Case = collections.namedtuple("Case", "name body cross extra build refusal find shows",
                              defaults=(None, [], False, None, FIND, None))
# Whether this host runs s390x programs itself (binfmt), so that
# TELLGAUGE_HOST_RUNS_TARGET=ON holds.
HOST_RUNS_CROSS = os.path.exists("/proc/sys/fs/binfmt_misc/qemu-" + CROSS.split("-")[0])
CMAKE_CASES = [
    # Without an emulator the header comes from the probe, read by the build
    # machine's archheader, which must run here.
    Case("cross-no-emulator", "add_executable(app main.c)\ntellgauge_arch_header(arch.h TARGET app CHECK)",
         cross="bare", extra=["-DTELLGAUGE_ARCHHEADER={archheader}"], build=True,
         shows=rb"arch\.h from the probe, without running the target: ARCH_CACHE1_SIZE, ARCH_CACHE2_SIZE, "
         rb"ARCH_PTRS_ARE_SIGNED, ARCH_CAN_SHIFT_FULL_LONG known only on the target"),
    Case("cross-no-emulator-some-given", "add_executable(app main.c)\n"
         "tellgauge_arch_header(arch.h TARGET app VALUES ARCH_CACHE1_SIZE=32768 ARCH_PTRS_ARE_SIGNED=0)",
         cross="bare", extra=["-DTELLGAUGE_ARCHHEADER={archheader}"],
         shows=rb"arch\.h from the probe, without running the target: ARCH_CACHE2_SIZE, "
         rb"ARCH_CAN_SHIFT_FULL_LONG known only on the target"),
    Case("cross-no-archheader", "add_executable(app main.c)\ntellgauge_arch_header(arch.h TARGET app)",
         cross="bare", extra=["-DTELLGAUGE_ARCHHEADER=TELLGAUGE_ARCHHEADER-NOTFOUND"],
         refusal=rb"so it runs this build machine's archheader, and none was found: install tellgauge for "
         rb"this machine .* or set TELLGAUGE_ARCHHEADER"),
    Case("cross-target-archheader", "add_executable(app main.c)\ntellgauge_arch_header(arch.h TARGET app)",
         cross="bare", extra=["-DTELLGAUGE_ARCHHEADER={cross archheader}"],
         refusal=None if HOST_RUNS_CROSS else rb"TELLGAUGE_ARCHHEADER \(.*\) does not run here"),
    Case("cross-no-emulator-hostgauge", "add_executable(app main.c)\nadd_executable(p IMPORTED)\n"
         'set_target_properties(p PROPERTIES IMPORTED_LOCATION "{hostgauge}")\n'
         "tellgauge_arch_header(arch.h TARGET app HOSTGAUGE p)", cross="bare",
         refusal=rb"HOSTGAUGE p cannot run: this cross build has no CMAKE_CROSSCOMPILING_EMULATOR"),
    Case("values-refused", "add_executable(app main.c)\n"
         "tellgauge_arch_header(arch.h TARGET app VALUES ARCH_SIZEOF_PTR=8)",
         refusal=rb"VALUES ARCH_SIZEOF_PTR=8: give NAME=VALUE, NAME one of ARCH_CACHE1_SIZE, "),
    Case("values-not-a-number", "add_executable(app main.c)\n"
         "tellgauge_arch_header(arch.h TARGET app VALUES ARCH_CACHE1_SIZE=32k)", build=True,
         refusal=rb"tellgauge: archheader: ARCH_CACHE1_SIZE=32k: the value is not a number"),
    # tellit writes the same bytes on this machine: without an emulator the
    # build machine's runs.
    Case("cross-no-emulator-command",
         "tellgauge_command(run tellit)\nadd_custom_target(say ALL COMMAND ${run} -w said -q ok VERBATIM)",
         cross="bare", extra=["-DTELLGAUGE_TELLIT={tellit}"], build=True),
    Case("cross-no-emulator-command-none", "tellgauge_command(run tellit)", cross="bare",
         extra=["-DTELLGAUGE_TELLIT=TELLGAUGE_TELLIT-NOTFOUND"],
         refusal=rb"so it runs this build machine's tellit, and none was found"),
    Case("cross-no-emulator-hostgauge-command", "tellgauge_command(run hostgauge)", cross="bare",
         refusal=rb"hostgauge is a program of that target, but CMAKE_CROSSCOMPILING_EMULATOR is not set"),
    Case("cross-host-runs-target", "add_executable(app main.c)\ntellgauge_arch_header(arch.h TARGET app)",
         cross="bare", extra=["-DTELLGAUGE_HOST_RUNS_TARGET=ON"]),
    # ... and on a host that does not run them, the build says so.
    Case("cross-host-runs-target-build", "add_executable(app main.c)\ntellgauge_arch_header(arch.h TARGET app)",
         cross="bare", extra=["-DTELLGAUGE_HOST_RUNS_TARGET=ON"], build=True,
         refusal=None if HOST_RUNS_CROSS else
         rb"cannot run {cross hostgauge} here .*TELLGAUGE_HOST_RUNS_TARGET is ON, but this host does not run"),
    # A header from the build machine's hostgauge fails CHECK in an s390x build.
    Case("check-wrong-machine", "add_executable(nativeprobe IMPORTED)\n"
         'set_target_properties(nativeprobe PROPERTIES IMPORTED_LOCATION "{hostgauge}")\n'
         "add_executable(app main.c)\ntellgauge_arch_header(arch.h TARGET app CHECK HOSTGAUGE nativeprobe)",
         cross="bare", extra=["-DTELLGAUGE_HOST_RUNS_TARGET=ON"], build=True, refusal=WRONG_MACHINE),
    Case("duplicate-output", "add_executable(app main.c)\ntellgauge_arch_header(gen/arch.h TARGET app)\n"
         "add_executable(app2 main.c)\ntellgauge_arch_header(gen/arch.h TARGET app2)",
         refusal=rb"gen/arch\.h is written by an earlier tellgauge_arch_header call already"),
    # Outputs that differ but make the same identifier.
    Case("similar-outputs", "add_executable(app main.c)\ntellgauge_arch_header(a/b/arch.h TARGET app)\n"
         "add_library(lib STATIC lib.c)\ntellgauge_arch_header(a_b/arch.h TARGET lib)", build=True),
    # Under qemu the cache sizes are the emulator's: said once, naming those not pinned.
    Case("cross-emulator-caches", "add_executable(app main.c)\n"
         "tellgauge_arch_header(arch.h TARGET app VALUES ARCH_PTRS_ARE_SIGNED=0)", cross="emulator", build=True,
         shows=rb"tellgauge: \S*/arch\.h: hostgauge " + EMULATED + CACHES % b"target"
         + rb"with tellgauge_arch_header\(\.\.\. VALUES ARCH_CACHE1_SIZE=<bytes> ARCH_CACHE2_SIZE=<bytes>\)"),
    Case("cross-emulator-cache-pinned", "add_executable(app main.c)\n"
         "tellgauge_arch_header(arch.h TARGET app VALUES ARCH_CACHE1_SIZE=32768)", cross="emulator", build=True,
         shows=rb"hostgauge " + EMULATED + rb"ARCH_CACHE2_SIZE \d+, not the target's caches; pin them with "
         rb"tellgauge_arch_header\(\.\.\. VALUES ARCH_CACHE2_SIZE=<bytes>\)"),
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
         refusal=rb"tellgauge has no component nosuch; its components are tellit, hostgauge and archheader"),
    Case("component-archheader", "", find="find_package(tellgauge CONFIG REQUIRED COMPONENTS archheader)"),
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
    # A target that gets the header through a PUBLIC or INTERFACE scope, here
    # through an interface library in between, is checked with its own options.
    Case("check-public-dependant", "add_library(lib STATIC lib.c)\n"
         "tellgauge_arch_header(arch.h TARGET lib SCOPE PUBLIC CHECK)\n"
         "add_library(mid INTERFACE)\ntarget_link_libraries(mid INTERFACE lib)\n"
         "add_executable(app main.c)\ntarget_link_libraries(app PRIVATE mid)\n"
         "target_compile_options(app PRIVATE -fpack-struct)", build=True,
         refusal=rb"disagrees with this compiler: ARCH_ALIGN_SHORT_MOD =="),
    Case("check-interface-dependant", "add_library(archinfo INTERFACE)\n"
         "tellgauge_arch_header(arch.h TARGET archinfo SCOPE INTERFACE CHECK)\n"
         "add_executable(app main.c)\ntarget_link_libraries(app PRIVATE archinfo)\n"
         "target_compile_options(app PRIVATE -fpack-struct)", build=True,
         refusal=rb"disagrees with this compiler: ARCH_ALIGN_SHORT_MOD =="),
    # A language level without static assertions skips its check, saying so.
    Case("check-c++98", "add_executable(cxxapp app.cpp)\n"
         "set_target_properties(cxxapp PROPERTIES CXX_STANDARD 98 CXX_EXTENSIONS OFF)\n"
         "tellgauge_arch_header(arch.h TARGET cxxapp CHECK)", build=True,
         shows=rb"the architecture header is not checked: its check needs C\+\+11 or later"),
    # Options meant for one language reach only the checks in that language.
    Case("check-one-language-options", "add_executable(app main.c)\n"
         "target_compile_options(app PRIVATE -Werror -Wstrict-prototypes)\n"
         "add_executable(cxxapp app.cpp)\n"
         "target_compile_options(cxxapp PRIVATE -Werror -Woverloaded-virtual)\n"
         "tellgauge_arch_header(arch.h TARGET app cxxapp CHECK)", build=True),
    Case("check-clang", "add_executable(app main.c)\nadd_executable(cxxapp app.cpp)\n"
         "tellgauge_arch_header(arch.h TARGET app cxxapp CHECK)", build=True,
         extra=["-DCMAKE_C_COMPILER=clang", "-DCMAKE_CXX_COMPILER=clang++"]),
    # The package from a prefix with spaces in it.
    Case("check-prefix-spaces", "add_executable(app main.c)\nadd_executable(cxxapp app.cpp)\n"
         "tellgauge_arch_header(arch.h TARGET app cxxapp CHECK)", build=True,
         extra=["{spaces}"]),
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


def check_cmake_cases(opts, work, prefix, spaces):
    failed = []
    for case in CMAKE_CASES:
        src = os.path.join(work, case.name, "src")
        build = os.path.join(work, case.name, "build")
        body = case.body.replace("{hostgauge}", os.path.join(prefix, opts.bindir, "hostgauge"))
        native = {"{%s}" % n: os.path.join(prefix, opts.bindir, n) for n in ("archheader", "tellit")}
        native["{cross archheader}"] = os.path.join(opts.cross, CROSS, opts.bindir, "archheader")
        write_project(src, case.name, case.find, body)
        locate = find_package_args(opts, prefix)
        if case.cross:
            locate = ["--toolchain", cross_toolchain(opts, work, case.cross),
                      "-Dtellgauge_DIR=" + os.path.join(opts.cross, CROSS, opts.cmakedir)]
        # {spaces}: the package from the install under a prefix with spaces.
        extra = [a for e in case.extra for a in (find_package_args(opts, spaces) if e == "{spaces}" else [e])]
        for mark, path in native.items():
            extra = [e.replace(mark, path) for e in extra]
        refusal = case.refusal and case.refusal.replace(b"{cross hostgauge}", re.escape(
            os.fsencode(os.path.join(opts.cross, CROSS, opts.bindir, "hostgauge"))))
        p = run(["cmake", "-S", src, "-B", build, "-G", opts.generator] + locate + extra, expect=None)
        raw = p.stdout + p.stderr
        if p.returncode == 0 and case.build:
            p = run(["cmake", "--build", build], expect=None)
            raw += p.stdout + p.stderr
        # CMake wraps its messages' lines.
        out = re.sub(rb"\s+", b" ", raw)
        if case.refusal is None and p.returncode != 0:
            failed.append("%s: status %d\n%s" % (case.name, p.returncode, tail(raw)))
        elif case.refusal is None and case.shows and not re.search(case.shows, out):
            failed.append("%s: expected the output to show %r\n%s" % (case.name, case.shows.decode(), tail(raw)))
        elif refusal is not None and (p.returncode == 0 or not re.search(refusal, out, re.S)):
            failed.append("%s: status %d, expected a failure matching %r\n%s" % (
                case.name, p.returncode, refusal.decode(), tail(raw)))
    if failed:
        raise Failure("\n".join(failed))


def check_header_kept(opts, work, prefix):
    """The header is probed again when the content of hostgauge changes,
    whatever its file time, and replaced only when its text changes: a
    stand-in hostgauge writes a chosen text and logs each run."""
    src = os.path.join(work, "kept", "src")
    build = os.path.join(work, "kept", "build")
    probe = os.path.join(work, "kept", "probe.sh")
    write_project(src, "kept", FIND, "add_executable(probe IMPORTED)\n"
                  'set_target_properties(probe PROPERTIES IMPORTED_LOCATION "%s")\n'
                  "add_executable(app main.c)\ntellgauge_arch_header(gen/arch.h TARGET app HOSTGAUGE probe)"
                  % probe)
    text = os.path.join(work, "kept", "text.h")
    log = os.path.join(work, "kept", "probe.log")

    def set_probe(define, variant, age):
        """A probe writing ARCH_SIZEOF_PTR define, its script told apart by
        variant, with a file time age seconds in the past (as `cp -p` and
        package managers leave an older program)."""
        with open(text, "w") as f:
            f.write("#define ARCH_SIZEOF_PTR %d\n" % define)
        with open(probe, "w") as f:
            f.write('#!/bin/sh\n# %s\necho run >> "%s"\ncat "%s" > "$1"\n' % (variant, log, text))
        os.chmod(probe, stat.S_IRWXU)
        when = time.time_ns() - age * 10**9
        os.utime(probe, ns=(when, when))

    def build_and_look():
        run(["cmake", "--build", build])
        header = os.path.join(build, "gen", "arch.h")
        with open(log) as f:
            runs = len(f.read().split())
        with open(header, "rb") as f:
            content = f.read()
        objects = [os.path.join(d, n) for d, _, ns in os.walk(build) for n in ns if n == "main.c.o"]
        return runs, content, os.stat(header).st_mtime_ns, os.stat(objects[0]).st_mtime_ns

    set_probe(4, "first", 0)
    run(["cmake", "-S", src, "-B", build, "-G", opts.generator] + find_package_args(opts, prefix))
    first = build_and_look()
    steps = [("nothing changed", build_and_look(), (1, first[1], first[2], first[3]))]
    set_probe(4, "first", 0)
    steps.append(("the probe's time changed, its content did not", build_and_look(),
                  (1, first[1], first[2], first[3])))
    set_probe(4, "second", 3600)
    steps.append(("the probe changed with an older time, its text did not", build_and_look(),
                  (2, first[1], first[2], first[3])))
    # The header and the object a minute older, so that newer times show
    # even on a file system with coarse ones.
    past = time.time_ns() - 60 * 10**9
    header = os.path.join(build, "gen", "arch.h")
    objects = [os.path.join(d, n) for d, _, ns in os.walk(build) for n in ns if n == "main.c.o"]
    for path in [header] + objects:
        os.utime(path, ns=(past, past))
    set_probe(8, "third", 7200)
    got = build_and_look()
    steps.append(("the probe and its text changed, with an older time", got[:2],
                  (3, b"#define ARCH_SIZEOF_PTR 8\n")))
    if got[2] == past or got[3] == past:
        raise Failure("a new header did not rebuild its dependant: %r then %r" % (first, got))
    for what, have, want in steps:
        if have != want:
            raise Failure("%s: (runs, header, header time, object time) %r, expected %r" % (what, have, want))


# A library that exports its targets with the header in their interface: one
# through INSTALL_DESTINATION, one whose project installs the header itself.
EXPORTING = """
add_library(archlib STATIC lib.c)
tellgauge_arch_header(gen/arch.h TARGET archlib SCOPE PUBLIC CHECK INSTALL_DESTINATION include/archlib)
add_library(ownlib STATIC lib.c)
tellgauge_arch_header(own/arch.h TARGET ownlib SCOPE PUBLIC CHECK)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/own/arch.h DESTINATION include/ownlib)
target_include_directories(ownlib PUBLIC $<INSTALL_INTERFACE:include/ownlib>)
install(TARGETS archlib ownlib EXPORT archlibTargets ARCHIVE DESTINATION lib)
install(EXPORT archlibTargets NAMESPACE archlib:: DESTINATION lib/cmake/archlib FILE archlibConfig.cmake)
"""
USING = """cmake_minimum_required(VERSION 3.20)
project(uses_archlib LANGUAGES C)
find_package(archlib CONFIG REQUIRED)
foreach(lib IN ITEMS archlib ownlib)
  add_executable(with_${lib} main.c)
  target_link_libraries(with_${lib} PRIVATE archlib::${lib})
endforeach()
"""


def check_exported_library(opts, work, prefix):
    """A library project installs and exports targets that carry the header
    to their dependants; a second project builds with them from the install,
    where the build tree is gone."""
    src = os.path.join(work, "exporting")
    write_project(src, "exporting", FIND, EXPORTING)
    build = os.path.join(work, "exporting-build")
    installed = os.path.join(work, "exporting-prefix")
    run(["cmake", "-S", src, "-B", build, "-G", opts.generator] + find_package_args(opts, prefix))
    run(["cmake", "--build", build])
    run(["cmake", "--install", build, "--prefix", installed])
    shutil.rmtree(build)
    user = os.path.join(work, "using")
    write_project(user, "using", "", "")
    with open(os.path.join(user, "CMakeLists.txt"), "w") as f:
        f.write(USING)
    run(["cmake", "-S", user, "-B", os.path.join(user, "build"), "-G", opts.generator,
         "-DCMAKE_PREFIX_PATH=" + installed])
    run(["cmake", "--build", os.path.join(user, "build")])
    for lib in ("archlib", "ownlib"):
        run([os.path.join(user, "build", "with_" + lib)])


# A project that builds tellgauge from its sources as a subproject.
SUBPROJECT = """cmake_minimum_required(VERSION 3.20)
project(parent LANGUAGES C)
%s
add_executable(app main.c)
tellgauge_arch_header(gen/arch.h TARGET app CHECK)
tellgauge_command(tellit tellit)
add_custom_command(OUTPUT gen/greeting.h
  COMMAND ${tellit} -w gen/greeting.h -q "#define GREETING" -s -q "\\"embedded\\""
  DEPENDS tellgauge::tellit VERBATIM)
target_sources(app PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/gen/greeting.h)
target_include_directories(app PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/gen)
"""
EMBEDDINGS = {
    "add_subdirectory": 'add_subdirectory("%s" tellgauge)',
    "FetchContent": 'include(FetchContent)\nFetchContent_Declare(tellgauge SOURCE_DIR "%s")\n'
                    "FetchContent_MakeAvailable(tellgauge)",
}


def check_subproject(opts, work):
    """tellgauge's sources in another project, natively and in a cross build
    for s390x: the functions and programs as from the package, the programs
    built in the tree for the parent's target, and configure silent about
    tellgauge's packages, with none of its tests in the parent's suite."""
    for how, toolchain in (("add_subdirectory", None), ("FetchContent", None),
                           ("add_subdirectory", "emulated")):
        src = fresh(os.path.join(work, "subproject-%s-%s" % (how, toolchain or "native")))
        with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
            f.write(SUBPROJECT % (EMBEDDINGS[how] % opts.project))
        with open(os.path.join(src, "main.c"), "w") as f:
            f.write('#include <stdio.h>\n#include "arch.h"\n#include "greeting.h"\n'
                    'int main(void) { printf("%s: %d-byte pointers\\n", GREETING, ARCH_SIZEOF_PTR); return 0; }\n')
        build = os.path.join(src, "build")
        target = ["--toolchain", cross_toolchain(opts, work, toolchain)] if toolchain else []
        p = run(["cmake", "-S", src, "-B", build, "-G", opts.generator] + target)
        said = [line for line in (p.stdout + p.stderr).decode().split("\n")
                if line.startswith("-- Package ") or "package maintainer" in line.lower()]
        if said:
            raise Failure("%s: configuring the parent shows tellgauge's packaging:\n%s" % (how, "\n".join(said)))
        run(["cmake", "--build", build])
        listed = run(["ctest", "--test-dir", build, "-N"]).stdout
        if b"Total Tests: 0" not in listed:
            raise Failure("%s: tellgauge's tests joined the parent's:\n%s" % (how, tail(listed)))
        pointers = 8 if toolchain else struct.calcsize("P")
        got = run((emulator(CROSS) if toolchain else []) + [os.path.join(build, "app")]).stdout
        if got != b"embedded: %d-byte pointers\n" % pointers:
            raise Failure("%s%s: app wrote %r" % (how, " for s390x" if toolchain else "", got))
        with open(os.path.join(build, "gen", "arch.h"), "rb") as f:
            error = header_error(f.read(), b"\n", machines.values(CROSS) if toolchain else None)
        if error:
            raise Failure("%s: gen/arch.h: %s" % (how, error))


def check_embedded_install(opts, work):
    """The parent project of tests/consumer/embed takes tellgauge by
    FetchContent: its install holds its own program only, and tellgauge's
    files too when it sets TELLGAUGE_INSTALL."""
    build = os.path.join(work, "embed")
    configure = ["cmake", "-S", os.path.join(opts.source, "embed"), "-B", build, "-G", opts.generator,
                 "-DTELLGAUGE_SOURCE=" + opts.project]
    # The parent is configured afresh, so its install takes the default directories.
    own = os.path.join("bin", "archcheck")
    ours = ["bin/tellit", "bin/hostgauge", "bin/archheader", "share/doc/tellgauge/LICENSE",
            "share/doc/tellgauge/NEWS", "/cmake/tellgauge/tellgaugeConfig.cmake", "/pkgconfig/tellgauge.pc"]
    for asked in (None, "ON", "OFF"):
        run(configure + (["-DTELLGAUGE_INSTALL=" + asked] if asked else []))
        run(["cmake", "--build", build])
        prefix = fresh(os.path.join(work, "embed-prefix-%s" % (asked or "default")))
        run(["cmake", "--install", build, "--prefix", prefix])
        got = files_under(prefix)
        missing = [n for n in ours if not any(("/" + f).endswith("/" + n.lstrip("/")) for f in got)]
        if own not in got or (missing if asked == "ON" else got != {own}):
            raise Failure("the embedding project's install (TELLGAUGE_INSTALL %s) holds %s, expected %s" % (
                asked or "unset", sorted(got), own + (" and " + ", ".join(ours) if asked == "ON" else " alone")))
    shutil.copy(os.path.join(build, "gen", "arch.h"), build)
    expect_built(build, native_target(), NATIVE_SAYS)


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


def check_pinned(opts, work, prefix):
    """With the four values given, the header is the same bytes in every
    build: natively, and for s390x whether it runs hostgauge under qemu or
    reads the probe; the builds without an emulator run none."""
    values = "VALUES " + " ".join(PINNED)
    headers = {}
    for name, cross in (("native", None), ("native-again", None), ("emulated", "emulator"),
                        ("probe", "bare"), ("probe-again", "bare")):
        src = os.path.join(work, "pinned-" + name, "src")
        build = os.path.join(work, "pinned-" + name, "build")
        write_project(src, "pinned", FIND, "add_executable(app main.c)\n"
                      "tellgauge_arch_header(arch.h TARGET app CHECK %s)" % values)
        locate, env = find_package_args(opts, prefix), ENV
        if cross:
            locate = ["--toolchain", cross_toolchain(opts, work, cross),
                      "-Dtellgauge_DIR=" + os.path.join(opts.cross, CROSS, opts.cmakedir),
                      "-DTELLGAUGE_ARCHHEADER=" + os.path.join(prefix, opts.bindir, "archheader")]
        if cross == "bare":
            env, ran = no_emulator_env(work, name)
        run(["cmake", "-S", src, "-B", build, "-G", opts.generator] + locate, env=env)
        expect_emulated_caches(run(["cmake", "--build", build], env=env), None, "the pinned %s build" % name)
        if cross == "bare":
            expect_no_emulator(ran, "the s390x build from the probe")
        with open(os.path.join(build, "arch.h"), "rb") as f:
            headers[name] = f.read()
    for given in PINNED:
        line = b"#define %s %s\n" % tuple(given.encode().split(b"="))
        if line not in headers["native"]:
            raise Failure("the native header lacks %r:\n%s" % (line, headers["native"].decode()))
    for a, b in (("native", "native-again"), ("emulated", "probe"), ("probe", "probe-again")):
        if headers[a] != headers[b]:
            raise Failure("pinned headers differ, %s and %s:\n%s\n%s" % (
                a, b, headers[a].decode(), headers[b].decode()))
    error = header_error(headers["probe"], b"\n", machines.values(CROSS))
    if error:
        raise Failure("the s390x header from the probe is wrong: %s" % error)


def check_consumer_probe(opts, work, prefix):
    """The consumer project for s390x with no emulator anywhere: the header
    from the probe, the greeting from the build machine's tellit; in C++,
    and in C with no C++ compiler."""
    headers = []
    for name, language, also in (("consumer-probe", "CXX", ()), ("consumer-probe-c", "C", CXX_COMPILERS)):
        build = os.path.join(work, name)
        env, ran = no_emulator_env(work, name, also=also)
        p = run(["cmake", "-S", opts.source, "-B", build, "-G", opts.generator,
                 "--toolchain", cross_toolchain(opts, work, "bare"),
                 "-Dtellgauge_DIR=" + os.path.join(opts.cross, CROSS, opts.cmakedir),
                 "-DTELLGAUGE_ARCHHEADER=" + os.path.join(prefix, opts.bindir, "archheader"),
                 "-DTELLGAUGE_TELLIT=" + os.path.join(prefix, opts.bindir, "tellit"),
                 "-DARCHCHECK_LANGUAGE=" + language, "-DARCHCHECK_VALUES=" + ";".join(PINNED)], env=env)
        built = run(["cmake", "--build", build], env=env)
        p.stdout += built.stdout
        if also:
            expect_c_only(p, ran, "the s390x consumer from the probe in C")
        expect_no_emulator(ran, "the s390x consumer from the probe")
        shutil.copy(os.path.join(build, "gen", "arch.h"), build)
        expect_built(build, CROSS, CROSS_SAYS, emulator(CROSS))
        headers.append(build)
    expect_same_header(*headers)


def cmd_cmake(opts):
    work = fresh(opts.work)
    prefix = install_native(opts, work)
    check_cmake_cases(opts, work, prefix, install_native(opts, work, "pre fix"))
    check_header_kept(opts, work, prefix)
    check_exported_library(opts, work, prefix)
    check_subproject(opts, work)
    check_embedded_install(opts, work)
    check_mismatch(opts, work)
    check_pinned(opts, work, prefix)
    check_consumer_probe(opts, work, prefix)


def readme_blocks(text):
    """The README's code blocks in order: (section, kind, text), where kind is
    "shell" for an indented block and the language of a fenced one."""
    blocks, section, lines, i = [], "", text.split("\n"), 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("## "):
            section = line[3:]
        if line.startswith("```"):
            end = lines.index("```", i + 1)
            blocks.append((section, line[3:], "\n".join(lines[i + 1:end]) + "\n"))
            i = end + 1
            continue
        if line.startswith("    ") and i > 0 and not lines[i - 1].strip():
            end = i
            while end < len(lines) and (lines[end].startswith("    ") or not lines[end].strip()):
                end += 1
            while not lines[end - 1].strip():
                end -= 1
            blocks.append((section, "shell", "\n".join(l[4:] for l in lines[i:end]) + "\n"))
            i = end
            continue
        i += 1
    return blocks


# A file outside the tree that the README test's project reaches by a link.
OUTSIDE = "outside-the-tree"


def used_tree(opts, work):
    """The project as a user leaves it who followed the README and built the
    packages: its tracked files, the examples' directories beside them and,
    in a build tree, a link out of it, as a wine prefix's drive z: is."""
    used = os.path.join(work, "used")
    copy_tree(opts.project, tracked_files(opts.project), used)
    run(["git", "-c", "init.defaultBranch=main", "init", "-q", used])
    run(["git", "-C", used, "add", "-A"])
    for d in ("app", "build-make", "build-meson"):
        os.makedirs(os.path.join(used, d))
        with open(os.path.join(used, d, "left.txt"), "w") as f:
            f.write("left by the README's steps\n")
    outside = fresh(os.path.join(work, "outside"))
    open(os.path.join(outside, OUTSIDE), "w").close()
    drives = os.path.join(used, "obj-x86_64-linux-gnu", "wineprefix", "dosdevices")
    os.makedirs(drives)
    os.symlink(outside, os.path.join(drives, "z:"))
    return used


def fresh_shell_env(home):
    """A new login's environment: no maintainer, no build flags, no pkg-config path."""
    env = {k: v for k, v in without_maintainer().items()
           if not k.startswith("PKG_CONFIG") and k not in BUILD_FLAGS}
    return dict(env, HOME=home)


# The README and the pages beside it, whose commands the README test runs.
PAGES = ("README.md", "docs/build-systems.md", "docs/packaging.md", "docs/contributing.md")
# Their shell blocks that the README test does not run, by page and first
# words, with the reason.
NOT_RUN = [
    ("README.md", ".ci/deps && cmake --workflow --preset test", "the suite this test is part of"),
    ("README.md", "export PATH=", "a line for ~/.profile"),
    ("docs/packaging.md", ".ci/deps && DEBFULLNAME=", "install_packages and install_deb_lintian build the package preset"),
    ("docs/packaging.md", "cpack -G RPM", "install_rpm_lint"),
    ("docs/packaging.md", "cmake --build build/package --target source_release && rpmbuild -ta", "install_rpmbuild"),
    ("docs/packaging.md", ".ci/deps all && cmake --workflow --preset windows-x86_64", "install_windows_zips"),
    ("docs/contributing.md", "cmake --workflow --preset quick", "the suite's own presets and CI"),
    ("docs/contributing.md", ".ci/deps all", "CI"),
    ("docs/contributing.md", "python3 tests/matrix.py", "the target matrix of CI"),
    ("docs/contributing.md", "cmake -S . -B build/musl", "the target matrix of CI"),
    ("docs/contributing.md", "cmake --workflow --preset asan", "CI"),
]


def page_links(copy):
    """Links of the pages that lead nowhere: to a missing file, or to a
    heading that the page linked has not (as a heading's anchor is made:
    lower case, punctuation out, spaces as hyphens)."""
    def anchors(path):
        with open(path) as f:
            return {re.sub(r"[^\w\- ]", "", line.lstrip("#").strip().lower()).replace(" ", "-")
                    for line in f if line.startswith("#")}
    broken = []
    for page in PAGES:
        with open(os.path.join(copy, page)) as f:
            targets = re.findall(r"\]\(([^)]+)\)", f.read())
        for target in targets:
            name, _, anchor = target.partition("#")
            path = os.path.normpath(os.path.join(copy, os.path.dirname(page), name or os.path.basename(page)))
            if not os.path.isfile(path) or (anchor and anchor not in anchors(path)):
                broken.append("%s: %s" % (page, target))
    return broken


def page_blocks(copy):
    """Every page's blocks: {page: [(section, kind, text)]}."""
    found = {}
    for page in PAGES:
        with open(os.path.join(copy, page)) as f:
            found[page] = readme_blocks(f.read())
    return found


def fenced(blocks, page, section, kind):
    found = [b for sec, k, b in blocks[page] if sec == section and k == kind]
    if len(found) != 1:
        raise Failure("%s has %d %s blocks under %r, expected one" % (page, len(found), kind, section))
    return found[0]


POINTERS_APP = ('#include <cstdio>\n#include "arch.h"\n'
                'int main() { std::printf("%d-byte pointers\\n", ARCH_SIZEOF_PTR); }\n')


def check_readme_meson(blocks, copy, home, env):
    """The Meson page's lines in a project of their own, under the
    README's install, natively and with the page's s390x machine files,
    under qemu and from the probe: they make the header, and its check
    passes."""
    lines = fenced(blocks, "docs/build-systems.md", "Meson", "meson")
    src = fresh(os.path.join(copy, "readme-meson"))
    with open(os.path.join(src, "meson.build"), "w") as f:
        f.write("project('readme', 'cpp')\n" + lines
                + "executable('app', 'main.cpp', arch_h, link_with: arch_check)\n")
    with open(os.path.join(src, "main.cpp"), "w") as f:
        f.write(POINTERS_APP)
    meson_env = dict(env, PKG_CONFIG_PATH=os.path.join(home, ".local", "lib", "pkgconfig"))
    for name, files, emulate, pointers in (
            ("build", [], [], struct.calcsize("P")),
            ("build-s390x", ["--cross-file", "s390x.ini"], emulator(CROSS), 8),
            ("build-s390x-probe", ["--cross-file", "s390x-probe.ini", "--native-file", "build-machine.ini"],
             emulator(CROSS), 8)):
        build = os.path.join(src, name)
        run(["meson", "setup"] + files + [build, src], cwd=copy, env=meson_env)
        run(["ninja", "-C", build], env=meson_env)
        got = run(emulate + [os.path.join(build, "app")]).stdout
        if got != b"%d-byte pointers\n" % pointers:
            raise Failure("the Meson page's lines (%s) built an app that wrote %r" % (name, got))


def check_page_subprojects(blocks, copy, env, generator):
    """The build-systems page's subproject lines, with the project's copy as
    the subproject: CMake's installs tellgauge's programs beside the
    parent's, as its option asks; Meson's builds the header."""
    src = fresh(os.path.join(copy, "page-cmake-subproject"))
    with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
        f.write(fenced(blocks, "docs/build-systems.md", "CMake: as a subproject", "cmake"))
    with open(os.path.join(src, "main.cpp"), "w") as f:
        f.write(POINTERS_APP)
    os.symlink(copy, os.path.join(src, "tellgauge"))
    build, prefix = os.path.join(src, "build"), os.path.join(src, "prefix")
    run(["cmake", "-S", src, "-B", build, "-G", generator], env=env)
    run(["cmake", "--build", build], env=env)
    run(["cmake", "--install", build, "--prefix", prefix], env=env)
    got = files_under(os.path.join(prefix, "bin"))
    if got != {"app", "tellit", "hostgauge", "archheader"}:
        raise Failure("the CMake page's subproject installed %s into bin" % sorted(got))
    if run([os.path.join(prefix, "bin", "app")]).stdout != b"%d-byte pointers\n" % struct.calcsize("P"):
        raise Failure("the CMake page's subproject built a wrong app")
    src = fresh(os.path.join(copy, "page-meson-subproject"))
    with open(os.path.join(src, "meson.build"), "w") as f:
        f.write("project('page', 'cpp')\n" + fenced(blocks, "docs/build-systems.md", "Meson: as a CMake subproject", "meson")
                + "executable('app', 'main.cpp', arch_h)\n")
    with open(os.path.join(src, "main.cpp"), "w") as f:
        f.write(POINTERS_APP)
    os.makedirs(os.path.join(src, "subprojects"))
    os.symlink(copy, os.path.join(src, "subprojects", "tellgauge"))
    build = os.path.join(src, "build")
    run(["meson", "setup", build, src], env=env)
    run(["ninja", "-C", build], env=env)
    if run([os.path.join(build, "app")]).stdout != b"%d-byte pointers\n" % struct.calcsize("P"):
        raise Failure("the Meson page's subproject built a wrong app")


def check_example(line, cwd, env):
    """One line of the README's examples, run alone: it succeeds, and one
    that shows a failure's status writes the message and status its comment
    gives ("# hostgauge: can't ..., status 1")."""
    p = run(["bash", "-c", line], cwd=cwd, env=env)
    shown = re.fullmatch(r'.*; echo "status \$\?" +# (.*), (status \d+)', line)
    if shown and (p.stdout != shown.group(2).encode() + b"\n" or p.stderr != shown.group(1).encode() + b"\n"):
        raise Failure("%s wrote %r and %r, not what its comment says" % (line, p.stdout, p.stderr))


# What the quick start's configure must not say: packages are not being made.
PACKAGING_TALK = (b"No package maintainer", b"Package home page")


def cmd_readme(opts):
    if skipped_without([target_toolchain(CROSS)], "the README's commands"):
        return 77
    work = fresh(opts.work)
    used = used_tree(opts, work)
    copy = os.path.join(work, "project")
    copy_tree(used, tracked_files(used), copy)
    for d, _, names in os.walk(copy):
        if OUTSIDE in names:
            raise Failure("the README's project was copied through a link out of the tree: %s" % d)
    home = fresh(os.path.join(work, "home"))
    env = fresh_shell_env(home)
    broken = page_links(copy)
    if broken:
        raise Failure("links that lead nowhere:\n" + "\n".join(broken))
    blocks = page_blocks(copy)
    taken = set()

    def shell_blocks(page, section, first=None):
        found = [b for sec, kind, b in blocks[page] if sec == section and kind == "shell"
                 and (first is None or b.startswith(first))]
        if not found:
            raise Failure("%s has no commands %r under %r" % (page, first, section))
        taken.update((page, b) for b in found)
        return found

    readme, systems = "README.md", "docs/build-systems.md"
    install = shell_blocks(readme, "Installing", "cmake --install build/default")
    # The s390x install, up to the consumer's lines, which need a toolchain of its own.
    s390x = shell_blocks(systems, "Cross builds", "cmake -S . -B build/s390x")[0].split("\n# then")[0]
    quick_start = shell_blocks(readme, "Quick start", ".ci/deps build")
    steps = (install
             + shell_blocks("docs/packaging.md", "A .deb for another architecture",
                            "cmake --preset package -B build/package-s390x")
             + shell_blocks(systems, "CMake", "mkdir app")
             + [None]  # app/CMakeLists.txt from the page
             + shell_blocks(systems, "CMake", "cd app")
             + [s390x]
             + shell_blocks(systems, "Cross builds", "printf 'include(")
             + [b for section in ("pkg-config", "Meson", "make", "autoconf")
                for b in shell_blocks(systems, section)])
    # The examples of each program, with the installed programs on the PATH.
    examples = (shell_blocks(readme, "Using tellit") + shell_blocks(readme, "Using hostgauge")
                + shell_blocks(readme, "The header without running the target"))
    shell_blocks(readme, "Installing", "xargs ")
    unlisted = [(page, b) for page in PAGES for sec, kind, b in blocks[page] if kind == "shell"
                and (page, b) not in taken and not any(page == p and b.startswith(first) for p, first, _ in NOT_RUN)]
    if unlisted:
        raise Failure("commands that the README test neither runs nor lists in NOT_RUN:\n"
                      + "\n".join("%s: %s" % (page, b.split("\n")[0]) for page, b in unlisted))
    said = run(["bash", "-e", "-c", quick_start[0]], cwd=copy, env=env)
    talk = [line for line in (said.stdout + said.stderr).split(b"\n") if any(t in line for t in PACKAGING_TALK)]
    if talk:
        raise Failure("the quick start's configure talks of packaging:\n" + b"\n".join(talk).decode())
    cmakelists = fenced(blocks, systems, "CMake", "cmake")
    for step in steps:
        if step is None:
            with open(os.path.join(copy, "app", "CMakeLists.txt"), "w") as f:
                f.write(cmakelists)
            continue
        run(["bash", "-e", "-c", step], cwd=copy, env=env)
    on_path = dict(env, PATH=os.path.join(home, ".local", "bin") + os.pathsep + env["PATH"])
    for line in (line for step in examples for line in step.split("\n") if line):
        check_example(line, copy, on_path)
    # What the examples built, native and for s390x.
    run([os.path.join(copy, "app", "build", "app")])
    got = run(emulator(CROSS) + [os.path.join(copy, "app", "build-s390x", "app")]).stdout
    if got != b"hello: 8-byte pointers\n":
        raise Failure("the s390x app from the probe wrote %r" % got)
    for system in ("meson", "make", "autoconf"):
        expect_built(os.path.join(copy, "build-" + system), native_target(), NATIVE_SAYS)
        expect_built(os.path.join(copy, "build-%s-s390x" % system), CROSS, CROSS_SAYS, emulator(CROSS))
    for system in ("meson", "make", "autoconf"):
        expect_built(os.path.join(copy, "build-%s-s390x-probe" % system), CROSS, CROSS_SAYS, emulator(CROSS))
    check_readme_meson(blocks, copy, home, env)
    check_page_subprojects(blocks, copy, env, opts.generator)
    debs = [f for f in os.listdir(os.path.join(copy, "build", "package-s390x")) if f.endswith("_s390x.deb")]
    if len(debs) != 1:
        raise Failure("the packaging page's s390x .deb line made %s" % debs)
    # The install and the uninstall again by a user whose home has a space.
    spaced = fresh(os.path.join(work, "second home"))
    uninstall = [line for line in shell_blocks(readme, "Installing", "xargs ")[0].split("\n")
                 if line.startswith("xargs ")]
    for step in install + uninstall:
        run(["bash", "-e", "-c", step], cwd=copy, env=fresh_shell_env(spaced))
    left = sorted(files_under(spaced))
    if left:
        raise Failure("the README's uninstall left %s in %s" % (left, spaced))


def with_cross(command):
    """A build system's command, which also uses the installs for
    CROSS_TARGETS: skipped where their tools are missing."""
    def checked(opts):
        if skipped_without(map(target_toolchain, CROSS_TARGETS), "the %s consumers" % opts.cmd):
            return 77
        return command(opts)
    return checked


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("prefixes")
    p.add_argument("--project", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("targets", nargs="+")
    add_layout(p)
    p = sub.add_parser("readme")
    p.add_argument("--project", required=True)
    p.add_argument("--work", required=True)
    add_layout(p)
    for name in ("meson", "make", "autoconf", "cmake"):
        s = sub.add_parser(name)
        s.add_argument("--build", required=True)
        s.add_argument("--source", required=True)
        s.add_argument("--work", required=True)
        s.add_argument("--cross", required=True)
        s.add_argument("--project")
        add_layout(s)
    return run_command(ap, {"prefixes": cmd_prefixes, "meson": with_cross(cmd_meson),
                            "make": with_cross(cmd_make), "autoconf": with_cross(cmd_autoconf),
                            "cmake": with_cross(cmd_cmake), "readme": cmd_readme})


if __name__ == "__main__":
    sys.exit(main())
