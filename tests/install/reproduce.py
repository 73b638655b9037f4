#!/usr/bin/env python3
"""The packages come out byte for byte the same whoever builds them.

  reproduce.py reproduce --project P --work W

Copies the tracked files of P into three trees and builds the package preset
in each (cmake --workflow --preset package, then cpack -G RPM where rpmbuild
is installed and the path has no space, which rpmbuild cannot take), with
SOURCE_DATE_EPOCH and a maintainer set and everything else about the builder
varied:

  tree   path                   umask  TZ        locale          user     file system
  one    W/one/src              022    UTC       LC_ALL=C        this one W's
  two    /tmp/<new>/src         077    NPT-5:45  LC_ALL=C.UTF-8  nobody   tmpfs
  three  W/third tree/tellgauge 002    NST+3:30  LANG=C.UTF-8    this one W's

Tree two is built as nobody and on a tmpfs only as root (else as this user
in W/two); its directory lies in /tmp, which nobody can reach wherever W is.
Tree one's files are dated before SOURCE_DATE_EPOCH, the others' now.

Every package of tree one must equal the same package of the others; where
tree one or both others made no .rpm (a W with a space), it says the .rpm
went uncompared. A
difference is shown by diffoscope where it is installed, else by the archive
entry or control field that differs. The source release made by the
source_release target is checked as well, when P is a git checkout: made
twice under different umasks and time zones it is the same, and it holds
the tracked files of the last commit and the RPM build file made of its
template, nothing else.

Prints the packages' SHA-256 sums. Runs with TZ=UTC and LC_ALL=C except where
a tree varies them; W is emptied first.
"""
import argparse
import gzip
import hashlib
import io
import lzma
import os
import pwd
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

from verify import ENV, PACKAGER_ENV, Failure, copy_tree, fresh, run, run_command, tracked_files

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "cmake"))
from normalise_package import ar_members  # noqa: E402

EPOCH = "1700000000"
# Tree one's files, dated long before SOURCE_DATE_EPOCH, as in a checkout older
# than the last commit.
OLD = 1600000000
BUILDER = dict(PACKAGER_ENV, SOURCE_DATE_EPOCH=EPOCH)
TREES = [
    dict(name="one", path=("one", "src"), umask=0o022, env=dict(TZ="UTC", LC_ALL="C")),
    dict(name="two", path=("two", "src"), umask=0o077, env=dict(TZ="NPT-5:45", LC_ALL="C.UTF-8"),
         as_nobody=True, tmpfs=True),
    dict(name="three", path=("third tree", "tellgauge"), umask=0o002, env=dict(TZ="NST+3:30", LANG="C.UTF-8")),
]


def mount_tmpfs(path):
    """Mounts a tmpfs at path when this runs as root and may: None, or why not."""
    if os.geteuid() != 0:
        return "not root"
    p = run(["mount", "-t", "tmpfs", "-o", "size=512m,mode=0755", "tmpfs", path], expect=None)
    if p.returncode:
        return p.stderr.decode(errors="replace").strip() or "mount failed"
    return None


def build(tree, src, log):
    env = {k: v for k, v in ENV.items() if not k.startswith(("DEB", "LC_", "LANG", "NAME", "EMAIL"))}
    env.update(BUILDER, **tree["env"])
    user = None
    if tree.get("as_nobody") and os.geteuid() == 0:
        user = pwd.getpwnam("nobody")
        for d, dirs, names in os.walk(os.path.dirname(src)):
            for n in [d] + [os.path.join(d, x) for x in dirs + names]:
                os.lchown(n, user.pw_uid, user.pw_gid)
        env.update(HOME=os.path.dirname(src), USER="nobody", LOGNAME="nobody")

    def become():
        os.umask(tree["umask"])
        if user:
            os.setgroups([])
            os.setgid(user.pw_gid)
            os.setuid(user.pw_uid)

    steps = [["cmake", "--workflow", "--preset", "package"]]
    if shutil.which("rpmbuild") and " " not in src:
        steps.append(["cpack", "-G", "RPM", "--config", "build/package/CPackConfig.cmake",
                      "-B", "build/package"])
    with open(log, "ab") as out:
        for cmd in steps:
            p = subprocess.run(cmd, cwd=src, env=env, preexec_fn=become, stdout=out,
                               stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            if p.returncode:
                raise Failure("%s in %s: status %d; see %s" % (" ".join(cmd), src, p.returncode, log))
    packages = os.path.join(src, "build", "package")
    return {f: os.path.join(packages, f) for f in os.listdir(packages)
            if f.endswith((".deb", ".rpm", ".tar.gz", ".zip"))}


def tar_entries(data):
    t = tarfile.open(fileobj=io.BytesIO(data))
    entries = []
    for m in t.getmembers():
        body = t.extractfile(m).read() if m.isfile() else b""
        entries.append((m.name, dict(mode="%o" % m.mode, owner="%s/%s %d/%d" % (
            m.uname, m.gname, m.uid, m.gid), mtime=m.mtime, size=m.size, type=m.type,
            link=m.linkname, sha256=hashlib.sha256(body).hexdigest()[:16]), body))
    return entries


def unpack(name, data):
    if name.endswith(".gz"):
        return gzip.decompress(data)
    if name.endswith(".xz"):
        return lzma.decompress(data)
    return data


def tar_differences(what, a, b):
    ea, eb = tar_entries(a), tar_entries(b)
    out = []
    if [e[0] for e in ea] != [e[0] for e in eb] and sorted(e[0] for e in ea) == sorted(e[0] for e in eb):
        out.append("%s: the entries are in another order" % what)
    da = {n: (f, body) for n, f, body in ea}
    db = {n: (f, body) for n, f, body in eb}
    for n in sorted(set(da) | set(db)):
        if n not in da or n not in db:
            out.append("%s: %s only in the %s build" % (what, n, "first" if n in da else "second"))
            continue
        for field in da[n][0]:
            if da[n][0][field] != db[n][0][field]:
                out.append("%s: %s: %s %s against %s" % (what, n, field, da[n][0][field], db[n][0][field]))
        if n.endswith("control") and da[n][1] != db[n][1]:
            la, lb = da[n][1].decode().splitlines(), db[n][1].decode().splitlines()
            out += ["%s: %s: field %r against %r" % (what, n, x, y) for x, y in zip(la, lb) if x != y]
    return out


def rpm_lines(path):
    fields = run(["rpm", "-qp", "--qf",
                  "Name %{NAME}\nVersion %{VERSION}\nRelease %{RELEASE}\nBuildTime %{BUILDTIME}\n"
                  "BuildHost %{BUILDHOST}\nSize %{SIZE}\nPayload %{PAYLOADCOMPRESSOR}\n", path]).stdout
    dump = run(["rpm", "-qp", "--dump", path]).stdout
    return (fields + dump).decode(errors="replace").splitlines()


def differences(name, a, b):
    """What differs between two builds of the package name (paths a and b)."""
    with open(a, "rb") as f:
        da = f.read()
    with open(b, "rb") as f:
        db = f.read()
    out = []
    if name.endswith(".deb"):
        ma, mb = ar_members(da), ar_members(db)
        if [m[0] for m in ma] != [m[0] for m in mb]:
            return ["ar members %s against %s" % ([m[0] for m in ma], [m[0] for m in mb])]
        for (n, x), (_, y) in zip(ma, mb):
            if x != y:
                out += tar_differences(n, unpack(n, x), unpack(n, y)) if ".tar" in n else ["%s differs" % n]
        if not out:
            out.append("the ar headers or the compressed bytes differ")
    elif name.endswith(".tar.gz"):
        out = tar_differences(name, gzip.decompress(da), gzip.decompress(db))
    elif name.endswith(".zip"):
        za, zb = zipfile.ZipFile(io.BytesIO(da)), zipfile.ZipFile(io.BytesIO(db))
        for x, y in zip(za.infolist(), zb.infolist()):
            for field in ("filename", "date_time", "external_attr", "extra", "CRC", "create_system"):
                if getattr(x, field) != getattr(y, field):
                    out.append("%s: %s: %s %r against %r" % (name, x.filename, field,
                                                            getattr(x, field), getattr(y, field)))
    elif name.endswith(".rpm") and shutil.which("rpm"):
        la, lb = rpm_lines(a), rpm_lines(b)
        out = ["%s: %r against %r" % (name, x, y) for x, y in zip(la, lb) if x != y]
    if not out:
        at = next((i for i, (x, y) in enumerate(zip(da, db)) if x != y), min(len(da), len(db)))
        out.append("%s: the bytes differ from offset %d (sizes %d and %d)" % (name, at, len(da), len(db)))
    diffoscope = shutil.which("diffoscope")
    if diffoscope:
        p = run([diffoscope, "--text", "-", a, b], expect=None)
        out.append("diffoscope:\n" + "\n".join(p.stdout.decode(errors="replace").splitlines()[:200]))
    return out


# The RPM build file's template, which the release carries under the name
# rpmbuild -ta looks for.
RPM_TEMPLATE = "packaging/rpm/tellgauge-rpmbuild.in"


def check_source_release(opts, work):
    """source_release twice, under other umasks and time zones: the same
    bytes, and exactly the tracked files of the last commit beside the RPM
    build file made of its template."""
    if run(["git", "-C", opts.project, "rev-parse", "HEAD"], expect=None).returncode:
        print("source release: not checked, git gives no commit in %s" % opts.project)
        return
    script = os.path.join(opts.project, "cmake", "source_release.cmake")
    made = []
    for n, (umask, tz) in enumerate(((0o022, "UTC"), (0o077, "NPT-5:45"))):
        out = os.path.join(work, "release-%d.tar.gz" % n)
        subprocess.run(["cmake", "-DSOURCE=" + opts.project, "-DOUTPUT=" + out, "-DPREFIX=tellgauge-x",
                        "-DGIT=" + shutil.which("git"), "-P", script], env=dict(ENV, TZ=tz),
                       preexec_fn=lambda: os.umask(umask), check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        made.append(out)
    problems = differences("source release", made[0], made[1]) if not same(*made) else []
    names = set(run(["git", "-C", opts.project, "ls-tree", "-r", "--name-only", "HEAD"]).stdout.decode().split("\n")) - {""}
    template = run(["git", "-C", opts.project, "show", "HEAD:" + RPM_TEMPLATE]).stdout
    with tarfile.open(made[0]) as t:
        members = t.getmembers()
        got = {m.name[len("tellgauge-x/"):] for m in members if not m.isdir()}
        extra = sorted(got - names)
        if len(extra) != 1 or "/" in extra[0] or \
                t.extractfile("tellgauge-x/" + extra[0]).read() != template:
            problems.append("the source release holds %s beside the commit's files, not one "
                            "RPM build file of %s" % (extra[:10], RPM_TEMPLATE))
    if names - got:
        problems.append("the source release lacks %s" % sorted(names - got)[:10])
    bad = [m.name for m in members if m.mode not in (0o644, 0o755) or m.uid or m.gid]
    if bad:
        problems.append("entries with other modes or owners: %s" % bad[:10])
    if problems:
        raise Failure("source release:\n  " + "\n  ".join(problems))
    print("source release: %d tracked files and the RPM build file, %s" % (len(got) - 1, sha256(made[0])))


def same(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read() == g.read()


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def cmd_reproduce(opts):
    for tree in TREES:  # a mount left by an interrupted run
        if os.path.ismount(os.path.join(opts.work, tree["path"][0])):
            run(["umount", os.path.join(opts.work, tree["path"][0])])
    work = fresh(opts.work)
    files = tracked_files(opts.project)
    mounted = []
    scratch = []
    built = []
    try:
        for tree in TREES:
            top = os.path.join(work, tree["path"][0])
            if tree.get("as_nobody") and os.geteuid() == 0:
                # Under /tmp, which nobody can reach wherever W lies (/root is 0700).
                top = tempfile.mkdtemp(prefix="tellgauge-reproducible-")
                os.chmod(top, 0o755)
                scratch.append(top)
            else:
                os.makedirs(top)
            how = "file system of %s" % os.path.dirname(top)
            if tree.get("tmpfs"):
                why = mount_tmpfs(top)
                if why is None:
                    mounted.append(top)
                    how = "tmpfs"
                else:
                    how += " (no tmpfs: %s)" % why
            src = os.path.join(top, tree["path"][1])
            copy_tree(opts.project, files, src, OLD if tree is TREES[0] else None)
            user = "nobody" if tree.get("as_nobody") and os.geteuid() == 0 else pwd.getpwuid(os.geteuid()).pw_name
            print("%s: %s, umask %03o, %s, user %s, %s" % (
                tree["name"], src, tree["umask"], " ".join("%s=%s" % kv for kv in tree["env"].items()),
                user, how))
            built.append((tree["name"], build(tree, src, os.path.join(work, tree["name"] + ".log"))))
        first_name, first = built[0]
        if not any(n.endswith(".deb") for n in first) or not any(n.endswith(".tar.gz") for n in first):
            raise Failure("the package preset made %s" % sorted(first))
        problems = []
        for name, packages in built[1:]:
            common = set(first) & set(packages)
            if set(first) - {p for p in first if p.endswith(".rpm")} - common:
                problems.append("tree %s made %s, tree %s %s" % (first_name, sorted(first), name, sorted(packages)))
                continue
            for p in sorted(common):
                if not same(first[p], packages[p]):
                    problems.append("%s differs between trees %s and %s:\n    %s" % (
                        p, first_name, name, "\n    ".join(differences(p, first[p], packages[p]))))
        for name, packages in built:
            for p in sorted(packages):
                print("  %s  %s  (%s)" % (sha256(packages[p]), p, name))
        with_rpm = [name for name, packages in built if any(p.endswith(".rpm") for p in packages)]
        if shutil.which("rpmbuild") and (first_name not in with_rpm or len(with_rpm) < 2):
            print("rpm: not compared, made in %s only: rpmbuild cannot work in a path with a space"
                  % (" and ".join(with_rpm) or "no tree"))
        if problems:
            raise Failure("\n".join(problems))
    finally:
        for top in mounted:
            run(["umount", top], expect=None)
        for top in scratch:
            shutil.rmtree(top, ignore_errors=True)
    check_source_release(opts, work)


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    s = sub.add_parser("reproduce")
    s.add_argument("--project", required=True)
    s.add_argument("--work", required=True)
    return run_command(ap, {"reproduce": cmd_reproduce})


if __name__ == "__main__":
    sys.exit(main())
