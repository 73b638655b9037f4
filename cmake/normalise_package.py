#!/usr/bin/env python3
"""Rewrites packages so that their bytes depend on what they hold, not on who
built them, where or when: normalise_package.py PACKAGE...
For packages that another tool writes from a staged tree (rpmbuild, which
only lowers later times to SOURCE_DATE_EPOCH): normalise_package.py --tree DIR
gives the tree itself those modes and times.

Every archive (.tar.gz, .zip, and the control and data archives of a .deb)
gets its entries sorted by name, directories 0755, files 0755 when any
execute bit is set and 0644 otherwise, owner and group root (0/0), and, when
SOURCE_DATE_EPOCH is set, that time on every entry. The .deb's Installed-Size
is counted from the files' sizes, as dpkg-gencontrol counts it, not from the
disk space that the build's file system happened to use.
"""
import gzip
import io
import lzma
import os
import re
import sys
import tarfile
import time
import zipfile


def epoch():
    value = os.environ.get("SOURCE_DATE_EPOCH", "")
    if value == "":
        return None
    if not value.isdigit():
        sys.exit("normalise_package.py: SOURCE_DATE_EPOCH=%r is not a number of seconds" % value)
    return int(value)


def by_name(name):
    # Parents before their entries; "./" and "" alike.
    return [part for part in name.rstrip("/").split("/") if part not in ("", ".")]


def permissions(is_dir, mode):
    if is_dir or mode & 0o111:
        return 0o755
    return 0o644


def gzip_bytes(data):
    out = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, compresslevel=9, mtime=0) as f:
        f.write(data)
    return out.getvalue()


def tar_bytes(data, when, edit=None):
    """data, a tar archive, rewritten; edit(name, bytes) may change a file."""
    src = tarfile.open(fileobj=io.BytesIO(data))
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as dst:
        for m in sorted(src.getmembers(), key=lambda m: by_name(m.name)):
            body = src.extractfile(m).read() if m.isfile() else None
            if edit and body is not None:
                body = edit(m.name, body)
                m.size = len(body)
            if m.isdir() or m.isfile():
                m.mode = permissions(m.isdir(), m.mode)
            m.uid = m.gid = 0
            m.uname = m.gname = "root"
            m.pax_headers = {}
            if when is not None:
                m.mtime = when
            dst.addfile(m, io.BytesIO(body) if body is not None else None)
    return out.getvalue()


def installed_size(data):
    """KiB the data archive takes installed: each file rounded up, one for
    every other entry."""
    total = 0
    for m in tarfile.open(fileobj=io.BytesIO(data)).getmembers():
        if m.isfile():
            total += (m.size + 1023) // 1024
        elif m.issym():
            total += (len(m.linkname) + 1023) // 1024
        else:
            total += 1
    return total


def compress(name, data):
    if name.endswith(".gz"):
        return gzip_bytes(data)
    if name.endswith(".xz"):
        return lzma.compress(data, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC64)
    if name.endswith(".tar"):
        return data
    sys.exit("normalise_package.py: cannot write %s" % name)


def decompress(name, data):
    if name.endswith(".gz"):
        return gzip.decompress(data)
    if name.endswith(".xz"):
        return lzma.decompress(data)
    if name.endswith(".tar"):
        return data
    sys.exit("normalise_package.py: cannot read %s" % name)


def ar_members(data):
    if not data.startswith(b"!<arch>\n"):
        sys.exit("normalise_package.py: not an ar archive")
    pos, members = 8, []
    while pos < len(data):
        head = data[pos:pos + 60]
        name = head[:16].decode().strip().rstrip("/")
        size = int(head[48:58])
        members.append((name, data[pos + 60:pos + 60 + size]))
        pos += 60 + size + (size & 1)
    return members


def ar_bytes(members, when):
    out = [b"!<arch>\n"]
    for name, body in members:
        out.append(b"%-16s%-12d%-6d%-6d%-8s%-10d`\n" % (
            name.encode(), when or 0, 0, 0, b"100644", len(body)))
        out.append(body + (b"\n" if len(body) & 1 else b""))
    return b"".join(out)


def deb(data, when):
    members = dict(ar_members(data))
    order = [name for name, _ in ar_members(data)]
    data_name = next(n for n in order if n.startswith("data.tar"))
    control_name = next(n for n in order if n.startswith("control.tar"))
    plain = tar_bytes(decompress(data_name, members[data_name]), when)
    size = installed_size(plain)

    def edit(name, body):
        if name.lstrip("./") == "control":
            body, n = re.subn(rb"^Installed-Size: \d+$", b"Installed-Size: %d" % size, body, flags=re.M)
            if n != 1:
                sys.exit("normalise_package.py: no Installed-Size in the control file")
        return body

    control = tar_bytes(decompress(control_name, members[control_name]), when, edit)
    members[data_name] = compress(data_name, plain)
    members[control_name] = compress(control_name, control)
    return ar_bytes([(n, members[n]) for n in order], when)


def zip_bytes(data, when):
    src = zipfile.ZipFile(io.BytesIO(data))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as dst:
        for info in sorted(src.infolist(), key=lambda i: by_name(i.filename)):
            stamp = time.gmtime(when)[:6] if when is not None else info.date_time
            entry = zipfile.ZipInfo(info.filename, date_time=max(stamp, (1980, 1, 1, 0, 0, 0)))
            entry.create_system = 3
            is_dir = info.is_dir()
            mode = permissions(is_dir, info.external_attr >> 16)
            entry.external_attr = ((0o040000 if is_dir else 0o100000) | mode) << 16 | (0x10 if is_dir else 0)
            entry.compress_type = zipfile.ZIP_STORED if is_dir else zipfile.ZIP_DEFLATED
            dst.writestr(entry, b"" if is_dir else src.read(info), compresslevel=9)
    return out.getvalue()


def stage(top, when):
    for d, dirs, names in os.walk(top):
        for path in [d] + [os.path.join(d, n) for n in dirs + names]:
            if os.path.islink(path):
                if when is not None:
                    os.utime(path, (when, when), follow_symlinks=False)
                continue
            st = os.stat(path)
            os.chmod(path, permissions(os.path.isdir(path), st.st_mode))
            if when is not None:
                os.utime(path, (when, when))


def main(paths):
    when = epoch()
    if paths[:1] == ["--tree"]:
        for top in paths[1:]:
            stage(top, when)
        return
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        if path.endswith(".deb"):
            data = deb(data, when)
        elif path.endswith((".tar.gz", ".tgz")):
            data = gzip_bytes(tar_bytes(gzip.decompress(data), when))
        elif path.endswith(".zip"):
            data = zip_bytes(data, when)
        else:
            sys.exit("normalise_package.py: %s: not a .deb, .tar.gz or .zip" % path)
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1:])
