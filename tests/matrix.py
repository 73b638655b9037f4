#!/usr/bin/env python3
"""Builds both programs for every other target and runs their tests there.

Usage: tests/matrix.py [--jobs N] [TARGET ...]

Each target (default: all of TARGETS) is configured from
cmake/toolchains/TARGET.cmake into build/matrix-TARGET, built, and tested with
ctest; the tests run through the target's emulator (qemu-user or wine), which
the toolchain file sets. Targets build and test in parallel. One line per
target tells the result; the full log of a target is build/matrix-TARGET/matrix.log.
Exit status 0 when every target passed.

wine: the Windows target gets a prefix in its build directory, initialised
once without prompts or display, and one persistent wineserver for the whole
run, stopped at the end.
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import threading
import time

TARGETS = [
    "i686-linux-gnu",
    "s390x-linux-gnu",
    "powerpc-linux-gnu",
    "aarch64-linux-gnu",
    "x86_64-w64-mingw32",
]
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GOOGLETEST = "/usr/src/googletest"


def warning_flags():
    """The warning flags of the presets' hidden "warnings" preset."""
    with open(os.path.join(ROOT, "CMakePresets.json")) as f:
        presets = json.load(f)["configurePresets"]
    [warnings] = [p for p in presets if p["name"] == "warnings"]
    return warnings["cacheVariables"]["TELLGAUGE_WARNING_FLAGS"]


def wine_env(build):
    return dict(os.environ, WINEPREFIX=os.path.join(build, "wineprefix"), WINEDEBUG="-all",
                WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY="")


class Target:
    def __init__(self, name, jobs):
        self.name = name
        self.jobs = jobs
        self.build = os.path.join(ROOT, "build", "matrix-" + name)
        self.log_path = os.path.join(self.build, "matrix.log")
        self.windows = "mingw" in name
        self.result = "FAIL"
        self.detail = ""
        self.times = {}
        self.toolchain = os.path.join(ROOT, "cmake", "toolchains", name + ".cmake")
        self.gtest_prefix = os.path.join(self.build, "googletest")

    def run(self, step, cmd, env=None):
        start = time.monotonic()
        with open(self.log_path, "a") as log:
            log.write("\n$ %s\n" % " ".join(cmd))
            log.flush()
            p = subprocess.run(cmd, cwd=ROOT, env=env, stdin=subprocess.DEVNULL,
                               stdout=log, stderr=subprocess.STDOUT)
        self.times[step] = self.times.get(step, 0) + time.monotonic() - start
        if p.returncode != 0:
            raise RuntimeError("%s failed (status %d)" % (step, p.returncode))

    def build_googletest(self):
        # The distribution's GoogleTest is built for the host only; the unit
        # tests need one built by the target's compiler, from its sources.
        build = os.path.join(self.build, "googletest-build")
        self.run("gtest", ["cmake", "-S", GOOGLETEST, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                           "-DCMAKE_TOOLCHAIN_FILE=" + self.toolchain,
                           "-DCMAKE_INSTALL_PREFIX=" + self.gtest_prefix])
        self.run("gtest", ["cmake", "--build", build, "-j", str(self.jobs)])
        self.run("gtest", ["cmake", "--install", build])

    def configure_and_build(self):
        self.run("build", ["cmake", "-S", ROOT, "-B", self.build,
                           "-DCMAKE_TOOLCHAIN_FILE=" + self.toolchain,
                           "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DBUILD_TESTING=ON",
                           "-DGTest_DIR=%s/lib/cmake/GTest" % self.gtest_prefix,
                           "-DTELLGAUGE_WARNING_FLAGS=" + warning_flags()])
        self.run("build", ["cmake", "--build", self.build, "-j", str(self.jobs)])

    def start_wine(self):
        # One server for wineboot and every test process. wineboot starts the
        # prefix's background processes now: started by a test program instead,
        # they would inherit its pipes and hold the test up until they exit.
        env = wine_env(self.build)
        os.makedirs(env["WINEPREFIX"], exist_ok=True)
        self.stop_wine()  # one left over from an interrupted run
        self.run("wine", ["wineserver", "-p"], env=env)
        self.run("wine", ["wineboot", "--init"], env=env)

    def stop_wine(self):
        subprocess.run(["wineserver", "-k"], env=wine_env(self.build), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def test(self):
        self.run("test", ["ctest", "--test-dir", self.build, "--output-on-failure",
                          "--no-tests=error", "-j", str(self.jobs)])

    def summary_from_log(self):
        with open(self.log_path, errors="replace") as f:
            text = f.read()
        m = re.findall(r"(\d+)% tests passed, (\d+) tests failed out of (\d+)", text)
        if m:
            _, failed, total = m[-1]
            self.detail = "%d/%s tests passed" % (int(total) - int(failed), total)
        warnings = len(re.findall(r": warning: ", text))
        if warnings:
            self.detail += ", %d compiler warnings" % warnings
        failed_tests = re.findall(r"^\s+\d+ - (\S+) \(", text, re.M)
        if failed_tests:
            self.detail += "; failed: " + " ".join(failed_tests)

    def main(self):
        os.makedirs(self.build, exist_ok=True)
        open(self.log_path, "w").close()
        failure = ""
        wine = None
        try:
            with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
                if self.windows:
                    wine = pool.submit(self.start_wine)
                try:
                    self.build_googletest()
                    self.configure_and_build()
                finally:
                    if wine:
                        concurrent.futures.wait([wine])
                if wine:
                    wine.result()
            self.test()
            self.result = "PASS"
        except RuntimeError as e:
            failure = str(e) + "; "
        finally:
            if wine:
                self.stop_wine()
        self.summary_from_log()
        self.detail = failure + self.detail


def tail_log(path, lines=40, width=300):
    """The end of a failed target's log, long lines cut, for CI's output."""
    with open(path, errors="replace") as f:
        for line in f.readlines()[-lines:]:
            line = line.rstrip("\n")
            print("    | " + (line if len(line) <= width else line[:width] + "..."))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jobs", type=int, default=0, help="build and test jobs per target")
    ap.add_argument("targets", nargs="*", default=TARGETS)
    opts = ap.parse_args()
    unknown = [t for t in opts.targets if t not in TARGETS]
    if unknown:
        ap.error("unknown target: " + " ".join(unknown))
    jobs = opts.jobs or max(2, (os.cpu_count() or 2) // len(opts.targets))

    start = time.monotonic()
    targets = [Target(name, jobs) for name in opts.targets]
    threads = [threading.Thread(target=t.main) for t in targets]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    for t in targets:
        times = " ".join("%s %ds" % (k, v) for k, v in t.times.items())
        print("%-20s %s  %s  (%s)" % (t.name, t.result, t.detail, times))
        if t.result != "PASS":
            print("    log: " + os.path.relpath(t.log_path, ROOT))
            tail_log(t.log_path)
    passed = sum(t.result == "PASS" for t in targets)
    print("matrix: %d passed, %d failed (%ds)" % (passed, len(targets) - passed,
                                                 time.monotonic() - start))
    return 0 if passed == len(targets) else 1


if __name__ == "__main__":
    sys.exit(main())
