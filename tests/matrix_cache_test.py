#!/usr/bin/env python3
"""The matrix's kept GoogleTest builds, as CI meets them: made from one clone,
used from another at another path after the first is gone, replaced when a
toolchain file, a compiler, the options or the sources change, shared by two
runs at once, and kept for runs that use them while others make their own.

Usage: tests/matrix_cache_test.py [TARGET]   (default i686-linux-gnu)

A small stand-in for GoogleTest's sources keeps each build to seconds; the
target's cross compiler must be installed (exit status 77 without it).
Exit status 0 when every step behaves.
"""
import concurrent.futures
import contextlib
import importlib.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# What a clone needs for the matrix's GoogleTest step.
CLONED = ["tests/matrix.py", "cmake/toolchains", "CMakePresets.json"]

STAND_IN = {
    "CMakeLists.txt": "cmake_minimum_required(VERSION 3.13)\nproject(standin CXX)\n"
                      "add_library(gtest STATIC gtest.cpp)\n"
                      "install(TARGETS gtest ARCHIVE DESTINATION lib)\n",
    "gtest.cpp": "int stand_in() { return 1; }\n",
}


class Failure(Exception):
    pass


def clone(path):
    for part in CLONED:
        src, dst = os.path.join(ROOT, part), os.path.join(path, part)
        if os.path.isdir(src):
            shutil.copytree(src, dst)
        else:
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            shutil.copy(src, dst)
    return path


def write_tree(path, files):
    os.makedirs(path, exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(path, name), "w") as f:
            f.write(text)
    return path


def load(clone_dir, source, options=()):
    """clone_dir's own matrix.py, set to build source with options added to
    its GoogleTest options."""
    found = importlib.util.spec_from_file_location("matrix_%x" % id(object()),
                                                  os.path.join(clone_dir, "tests", "matrix.py"))
    matrix = importlib.util.module_from_spec(found)
    found.loader.exec_module(matrix)
    matrix.GOOGLETEST = source
    matrix.GTEST_OPTIONS = matrix.GTEST_OPTIONS + list(options)
    return matrix


def step(matrix, cache, target):
    """The matrix's GoogleTest step for target; the target, its entry taken."""
    t = matrix.Target(target, 2, cache)
    os.makedirs(t.build, exist_ok=True)
    open(t.log_path, "w").close()
    try:
        t.build_googletest()
    except RuntimeError as e:
        if t.gtest:
            t.gtest.close()
        with open(t.log_path, errors="replace") as f:
            raise Failure("%s, from %s:\n%s" % (e, matrix.ROOT, f.read()[-3000:]))
    return t


def setup(clone_dir, cache, source, target, options=()):
    """The step, its entry given back at once; (what its log says, the
    installed library's path)."""
    t = step(load(clone_dir, source, options), cache, target)
    t.gtest.close()
    with open(t.log_path) as f:
        log = f.read()
    lib = os.path.join(t.gtest.prefix, "lib", "libgtest.a")
    if not os.path.isfile(lib):
        raise Failure("no %s after the step from %s" % (lib, clone_dir))
    return ("kept" if "GoogleTest kept" in log else "built"), lib


def hold(clone_dir, cache, source, target):
    """The step in a process of its own: tells the library's path, waits for a
    line on standard input, then tells whether the library is still there,
    and only then gives the entry back."""
    t = step(load(clone_dir, source), cache, target)
    lib = os.path.join(t.gtest.prefix, "lib", "libgtest.a")
    print(lib, flush=True)
    sys.stdin.readline()
    print("intact" if os.path.isfile(lib) else "gone", flush=True)
    t.gtest.close()


def killed_removing(clone_dir, cache, source, target):
    """The step in a process of its own, killed as soon as it has removed one
    file once it takes its entry, as a cancelled CI job may be."""
    matrix = load(clone_dir, source)
    take = matrix.GoogletestEntry.take

    def dying(entry, make):
        unlink = os.unlink

        def unlink_then_die(*args, **kwargs):
            unlink(*args, **kwargs)
            os.kill(os.getpid(), signal.SIGKILL)
        os.unlink = unlink_then_die
        return take(entry, make)
    matrix.GoogletestEntry.take = dying
    step(matrix, cache, target)


# Runs one of the functions above in a process of its own: python3 -c RUN NAME ARG...
RUN = "import sys; sys.path.insert(0, %r); import matrix_cache_test; " \
      "getattr(matrix_cache_test, sys.argv[1])(*sys.argv[2:])" % \
      os.path.dirname(os.path.abspath(__file__))


@contextlib.contextmanager
def environment(**values):
    """os.environ with values set for the block's length."""
    saved = {name: os.environ.get(name) for name in values}
    os.environ.update(values)
    try:
        yield
    finally:
        for name, value in saved.items():
            if value is None:
                del os.environ[name]
            else:
                os.environ[name] = value


def fake_compiler(folder, target, program, stream):
    """folder on PATH holds a stand-in for the target's program (gcc or g++)
    that tells, to --version, what folder/version holds, on stream (1 or 2),
    and passes everything else on; the path of that file."""
    os.makedirs(folder)
    version = os.path.join(folder, "version")
    with open(version, "w") as f:
        f.write("stand-in 1\n")
    # The mingw toolchains name the -posix programs.
    for name in (target + "-" + program, target + "-" + program + "-posix"):
        real = shutil.which(name)
        if real:
            path = os.path.join(folder, name)
            with open(path, "w") as f:
                f.write('#!/bin/sh\nif [ "$1" = --version ]; then cat \'%s\' >&%d; exit 0; fi\n'
                        'exec \'%s\' "$@"\n' % (version, stream, real))
            os.chmod(path, 0o755)
    return version


def expect(what, got, want):
    if got != want:
        raise Failure("%s: %r, expected %r" % (what, got, want))
    print("ok: %s" % what, flush=True)


def entries(cache, target):
    root = os.path.join(cache, target)
    return sorted(n for n in os.listdir(root) if os.path.isdir(os.path.join(root, n)))


def check(target, d):
    cache = os.path.join(d, "cache")
    source = write_tree(os.path.join(d, "googletest"), STAND_IN)

    first = clone(os.path.join(d, "first clone"))
    how, lib = setup(first, cache, source, target)
    expect("the first clone builds", how, "built")
    made = os.stat(lib).st_mtime_ns
    shutil.rmtree(first)

    second = clone(os.path.join(d, "second", "clone"))
    how, lib2 = setup(second, cache, source, target)
    expect("a second clone at another path, the first gone, keeps that build",
           (how, lib2, os.stat(lib2).st_mtime_ns), ("kept", lib, made))
    expect("no kept file names the clone that is gone",
           [os.path.join(at, n) for at, _, names in os.walk(cache) for n in names
            if first.encode() in open(os.path.join(at, n), "rb").read()], [])

    # A changed shared toolchain part names another build; the one no run
    # uses any more goes.
    with open(os.path.join(second, "cmake", "toolchains", "linux-cross.cmake"), "a") as f:
        f.write("# changed\n")
    how, lib3 = setup(second, cache, source, target)
    expect("a changed toolchain file builds anew", (how, lib3 != lib), ("built", True))
    expect("the build it replaced is removed", len(entries(cache, target)), 1)

    # An entry that a run left half made is never used.
    os.unlink(os.path.join(lib3.rsplit(os.sep + "install" + os.sep, 1)[0], "whole"))
    how, _ = setup(second, cache, source, target)
    expect("a half-made build is made again", how, "built")

    # A compiler at the same path, of the same size and time, that says
    # another version is another compiler, on whichever stream it says it.
    for program, stream in [("g++", 1), ("gcc", 1), ("g++", 2)]:
        fake = os.path.join(d, "fake %s %d" % (program, stream))
        version = fake_compiler(fake, target, program, stream)
        with environment(PATH=fake + os.pathsep + os.environ["PATH"]):
            _, before = setup(second, cache, source, target)
            with open(version, "w") as f:
                f.write("stand-in 2\n")
            how, after = setup(second, cache, source, target)
        expect("%s telling another version on stream %d builds anew" % (program, stream),
               (how, after != before), ("built", True))

    # The options of GoogleTest's build, on the command line or from the
    # environment.
    for what, options, env in [("another GoogleTest option", ["-DCMAKE_CXX_STANDARD=17"], {}),
                               ("CXXFLAGS in the environment", [], {"CXXFLAGS": "-DSTAND_IN"}),
                               ("LDFLAGS in the environment", [], {"LDFLAGS": "-Wl,-O1"})]:
        _, before = setup(second, cache, source, target)
        with environment(**env):
            how, after = setup(second, cache, source, target, options)
        expect("%s builds anew" % what, (how, after != before), ("built", True))

    # Two runs at once, from two clones, for new sources: one builds, the
    # other waits and keeps it.
    write_tree(source, {"gtest.cpp": STAND_IN["gtest.cpp"] + "int changed() { return 2; }\n"})
    third = clone(os.path.join(d, "third"))
    with open(os.path.join(third, "cmake", "toolchains", "linux-cross.cmake"), "a") as f:
        f.write("# changed\n")
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        runs = [pool.submit(setup, c, cache, source, target) for c in (second, third)]
        got = [r.result() for r in runs]
    expect("two runs at once share one new build",
           (sorted(how for how, _ in got), got[0][1] == got[1][1]), (["built", "kept"], True))

    # Two processes at once with other sources, so other keys, each holding
    # its entry while the other and a third run with a key of its own make
    # theirs and clear out what they take as unused.
    sources = [write_tree(os.path.join(d, "googletest %d" % n),
                          dict(STAND_IN, **{"gtest.cpp": "int stand_in() { return %d; }\n" % n}))
               for n in (3, 4, 5)]
    runs = [subprocess.Popen([sys.executable, "-c", RUN, "hold", c, cache, s, target], text=True,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            for c, s in ((second, sources[0]), (third, sources[1]))]
    try:
        libs = [r.stdout.readline().strip() for r in runs]
        how, _ = setup(second, cache, sources[2], target)
        expect("a third key builds while two others are in use", how, "built")
        said = [r.communicate("go\n")[0].strip() for r in runs]
    finally:
        for r in runs:
            if r.poll() is None:
                r.kill()
            r.wait()
    expect("two runs with other keys at once keep each other's build",
           (said, [r.returncode for r in runs], libs[0] != libs[1]),
           (["intact", "intact"], [0, 0], True))
    how, _ = setup(second, cache, sources[2], target)
    expect("once they end, their builds go", (how, len(entries(cache, target))), ("kept", 1))

    # A run killed while it removes a build no longer current leaves one that
    # is made again, never one used as it stands.
    p = subprocess.run([sys.executable, "-c", RUN, "killed_removing", second, cache, source, target])
    expect("a run killed while removing a build ends so", p.returncode, -signal.SIGKILL)
    how, _ = setup(second, cache, sources[2], target)
    expect("the build it was removing is made again", how, "built")


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else "i686-linux-gnu"
    compiler = target + "-g++"
    if not shutil.which(compiler):
        print("SKIPPED: %s is not installed (.ci/deps installs it)" % compiler)
        return 77
    with tempfile.TemporaryDirectory(prefix="matrix-cache-") as d:
        try:
            check(target, d)
        except Failure as e:
            print("FAIL: %s" % e)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
