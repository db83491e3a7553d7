#!/usr/bin/env python3
"""Rewrites a zip so that its bytes depend on nothing but the files in it.

CPack (3.25) honours SOURCE_DATE_EPOCH for the file times, but it writes the
DOS date and time in the packing machine's time zone, the files in the order
the directory listing gives them, and the owner and access times of the
staged files. Here the entries are sorted by name, every one gets the same
time (SOURCE_DATE_EPOCH, else the time of the source tree's last commit, in
UTC), the mode rw-r--r-- or, for what was executable, rwxr-xr-x, and no extra
fields; the data is deflated at level 9.

    normalize_zip.py ZIP --source-dir DIR
    normalize_zip.py ZIP --source-dir DIR --files FILE...

With --files the zip is made from those files, each at the top under its own
name, in the same fixed form (the MCP bundle is made so). A zip that already
holds exactly those bytes with that time is left as it is, so a build can ask
for it every time and pay only for checksums: the time follows the commit,
which no file that the build sees records.
"""

import argparse
import os
import stat
import subprocess
import sys
import time
import zipfile
import zlib
from pathlib import Path


def source_date_epoch(source_dir):
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    result = subprocess.run(["git", "-C", str(source_dir), "log", "-1", "--format=%ct"],
                            capture_output=True, text=True, check=False)
    if result.returncode != 0 or not result.stdout.strip():
        sys.exit(f"normalize_zip: {source_dir} is no git checkout; set SOURCE_DATE_EPOCH")
    return int(result.stdout)


def fixed_mode(is_dir, executable):
    if is_dir:
        return 0o40755 << 16 | 0x10  # and the MS-DOS directory flag
    return (0o100755 if executable else 0o100644) << 16


def write_fixed(path, entries, stamp):
    """entries: (name, is_dir, executable, data) in any order."""
    temporary = path.with_name(path.name + ".tmp")
    with zipfile.ZipFile(temporary, "w") as normalized:
        for name, is_dir, executable, data in sorted(entries, key=lambda entry: entry[0]):
            fixed = zipfile.ZipInfo(name, date_time=stamp)
            fixed.create_system = 3  # Unix, so that the mode below is read
            fixed.external_attr = fixed_mode(is_dir, executable)
            fixed.compress_type = zipfile.ZIP_DEFLATED
            normalized.writestr(fixed, data, compresslevel=9)
    temporary.replace(path)


def already_written(path, entries, stamp):
    """Whether the zip at path holds these entries, in this fixed form."""
    try:
        with zipfile.ZipFile(path) as existing:
            infos = existing.infolist()
    except (OSError, zipfile.BadZipFile):
        return False
    wanted = sorted(entries, key=lambda entry: entry[0])
    stamp = stamp[:5] + (stamp[5] // 2 * 2,)  # a DOS time counts seconds in twos
    return len(infos) == len(wanted) and all(
        info.filename == name and info.date_time == stamp and info.file_size == len(data) and
        info.CRC == zlib.crc32(data) and info.external_attr == fixed_mode(is_dir, executable) and
        info.compress_type == zipfile.ZIP_DEFLATED
        for info, (name, is_dir, executable, data) in zip(infos, wanted))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("zip", type=Path)
    parser.add_argument("--source-dir", type=Path, required=True)
    parser.add_argument("--files", type=Path, nargs="+")
    args = parser.parse_args()

    # The DOS time field cannot hold times before 1980.
    stamp = max(time.gmtime(source_date_epoch(args.source_dir))[:6], (1980, 1, 1, 0, 0, 0))
    if args.files:
        entries = [(file.name, False, bool(file.stat().st_mode & (stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)),
                    file.read_bytes()) for file in args.files]
        if len({entry[0] for entry in entries}) != len(entries):
            sys.exit(f"normalize_zip: two files of one name for {args.zip}")
        if not already_written(args.zip, entries, stamp):
            write_fixed(args.zip, entries, stamp)
        return
    with zipfile.ZipFile(args.zip) as original:
        entries = [(info.filename, info.is_dir(), bool((info.external_attr >> 16) & 0o111), original.read(info))
                   for info in original.infolist()]
    write_fixed(args.zip, entries, stamp)


if __name__ == "__main__":
    main()
