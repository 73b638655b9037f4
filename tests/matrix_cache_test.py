#!/usr/bin/env python3
"""The matrix's kept GoogleTest builds, as CI meets them: made from one clone,
used from another at another path after the first is gone, replaced when a
toolchain file or the sources change, and shared by two runs at once.

Usage: tests/matrix_cache_test.py [TARGET]   (default i686-linux-gnu)

A small stand-in for GoogleTest's sources keeps each build to seconds; the
target's cross compiler must be installed (exit status 77 without it).
Exit status 0 when every step behaves.
"""
import concurrent.futures
import importlib.util
import os
import shutil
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


def setup(clone_dir, cache, source, target):
    """The matrix's GoogleTest step for target, run from clone_dir's own
    matrix.py; (what its log says, the installed library's path)."""
    found = importlib.util.spec_from_file_location("matrix_%x" % id(object()),
                                                  os.path.join(clone_dir, "tests", "matrix.py"))
    matrix = importlib.util.module_from_spec(found)
    found.loader.exec_module(matrix)
    matrix.GOOGLETEST = source
    t = matrix.Target(target, 2, cache)
    os.makedirs(t.build, exist_ok=True)
    open(t.log_path, "w").close()
    try:
        t.build_googletest()
    except RuntimeError as e:
        with open(t.log_path, errors="replace") as f:
            raise Failure("%s, from %s:\n%s" % (e, clone_dir, f.read()[-3000:]))
    finally:
        if getattr(t, "gtest", None):
            t.gtest.close()
    with open(t.log_path) as f:
        log = f.read()
    gtest = getattr(t, "gtest", None)
    prefix = gtest.prefix if gtest else os.path.join(cache, target, "install")
    lib = os.path.join(prefix, "lib", "libgtest.a")
    if not os.path.isfile(lib):
        raise Failure("no %s after the step from %s" % (lib, clone_dir))
    return ("kept" if "GoogleTest kept" in log else "built"), lib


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
