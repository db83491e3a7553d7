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
"""

import argparse
import os
import subprocess
import sys
import time
import zipfile
from pathlib import Path


def source_date_epoch(source_dir):
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    result = subprocess.run(["git", "-C", str(source_dir), "log", "-1", "--format=%ct"],
                            capture_output=True, text=True, check=False)
    if result.returncode != 0 or not result.stdout.strip():
        sys.exit(f"normalize_zip: {source_dir} is no git checkout; set SOURCE_DATE_EPOCH")
    return int(result.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("zip", type=Path)
    parser.add_argument("--source-dir", type=Path, required=True)
    args = parser.parse_args()

    # The DOS time field cannot hold times before 1980.
    stamp = max(time.gmtime(source_date_epoch(args.source_dir))[:6], (1980, 1, 1, 0, 0, 0))
    with zipfile.ZipFile(args.zip) as original:
        entries = [(info, original.read(info)) for info in original.infolist()]
    temporary = args.zip.with_name(args.zip.name + ".tmp")
    with zipfile.ZipFile(temporary, "w") as normalized:
        for info, data in sorted(entries, key=lambda entry: entry[0].filename):
            fixed = zipfile.ZipInfo(info.filename, date_time=stamp)
            fixed.create_system = 3  # Unix, so that the mode below is read
            if info.is_dir():
                fixed.external_attr = 0o40755 << 16 | 0x10  # and the MS-DOS directory flag
            elif (info.external_attr >> 16) & 0o111:
                fixed.external_attr = 0o100755 << 16
            else:
                fixed.external_attr = 0o100644 << 16
            fixed.compress_type = zipfile.ZIP_DEFLATED
            normalized.writestr(fixed, data, compresslevel=9)
    temporary.replace(args.zip)


if __name__ == "__main__":
    main()
