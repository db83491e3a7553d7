#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt for a Windows build of pixgrab.

The notices follow what the linker and the compiler actually used, not a list
kept by hand: the link map names every library member and start-up object
that went into the executable, and the compiler's dependency files (*.d,
written beside each object by the Makefile generators) name every header the
program's own objects were compiled from, which is how header-only libraries
come in. Each file outside the project is traced to the Debian package that
installed it (dpkg -S), and that package's copyright file is copied in whole,
with the package's version. Packages that share one copyright file (the GCC
compilers and their runtime, say) share one copy of it.

The zlib that scripts/build-libraries.sh compiles from Debian's zlib source package
is not installed by a package; its stamp names the source version, which is
the version of zlib1g-dev, whose copyright file is the source package's own.

A file that belongs neither to the project nor to a package stops the build:
nothing goes into the release whose licence is unknown.
"""

import argparse
import hashlib
import os
import re
import subprocess
import sys
from pathlib import Path

# The GCC runtime libraries are under the GPL version 3 with the GCC Runtime
# Library Exception; the exception is in their copyright file, the licence it
# adds to is not (Debian keeps it in common-licenses), so it is appended.
APPENDED_LICENCES = {
    "GCC Runtime Library Exception": (Path("/usr/share/common-licenses/GPL-3"),
                                      "the licence the GCC Runtime Library Exception adds to"),
}
ZLIB_SOURCE_DOC_PACKAGE = "zlib1g-dev"
RULE = "=" * 78


def fail(message):
    print(f"notices: {message}", file=sys.stderr)
    sys.exit(1)


def parse_link_map(map_path, link_dir):
    """Archive members the linker took, and the objects it loaded directly.

    Returns (members, objects): members maps an archive path to the set of
    member names taken from it; objects lists loaded object files."""
    members = {}
    objects = []
    in_members = False
    member_line = re.compile(r"^(\S.*?\.a)\(([^()]+)\)")
    for line in map_path.read_text(errors="replace").splitlines():
        if line.startswith("Archive member included"):
            in_members = True
            continue
        if in_members and line and not line[0].isspace() and not member_line.match(line):
            in_members = False
        if in_members:
            match = member_line.match(line)
            if match:
                archive = Path(os.path.normpath(link_dir / match.group(1)))
                members.setdefault(archive, set()).add(match.group(2))
        elif line.startswith("LOAD ") and line.endswith((".o", ".obj")):
            objects.append(Path(os.path.normpath(link_dir / line[5:])))
    if not members:
        fail(f"{map_path} lists no archive members: not a GNU ld map?")
    return members, objects


def depfile_dir(archive):
    """Where CMake keeps the objects (and their .d files) of a project archive."""
    if archive.name == "objects.a":  # an executable's own objects
        return archive.parent
    name = archive.name
    if name.startswith("lib") and name.endswith(".a"):
        name = name[3:-2]
    return archive.parent / "CMakeFiles" / f"{name}.dir"


def headers_of(depfile):
    """The prerequisites of a make-style dependency file, resolved against the
    directory the compiler ran in (the one holding CMakeFiles)."""
    text = depfile.read_text(errors="replace").replace("\\\n", " ")
    compile_dir = next((d.parent for d in depfile.parents if d.name == "CMakeFiles"), None)
    if compile_dir is None:
        fail(f"{depfile} is not in a CMakeFiles directory")
    files = []
    for rule in text.splitlines():
        if ":" not in rule:
            continue
        prerequisites = rule.split(":", 1)[1]
        for word in re.split(r"(?<!\\)\s+", prerequisites.strip()):
            if word:
                files.append(Path(os.path.normpath(compile_dir / word.replace("\\ ", " "))))
    return files


def project_headers(members, objects):
    headers = []
    for obj in objects:  # linked directly rather than from an archive
        depfile = Path(f"{obj}.d")
        if not depfile.is_file():
            fail(f"no dependency file for {obj}")
        headers.extend(headers_of(depfile))
    for archive, names in members.items():
        for name in sorted(names):
            if name.endswith(".res"):  # compiled resources: the project's own manifest and version
                continue
            found = sorted(depfile_dir(archive).rglob(name + ".d"))
            if len(found) != 1:
                fail(f"no single dependency file for {archive}({name}) under {depfile_dir(archive)}"
                     " (the notices need a Makefile generator's .d files)")
            headers.extend(headers_of(found[0]))
    return headers


def owning_packages(paths):
    """dpkg's package for each path; a path no package owns is missing."""
    owners = {}
    if not paths:
        return owners
    result = subprocess.run(["dpkg-query", "-S", *map(str, paths)],
                            capture_output=True, text=True, check=False)
    for line in result.stdout.splitlines():
        if line.startswith("diversion "):
            continue
        packages, _, path = line.partition(": ")
        owners[Path(path)] = packages.split(", ")[0].split(":")[0]
    return owners


def package_version(package, field="Version"):
    return subprocess.run(["dpkg-query", "-W", f"-f=${{{field}}}", package],
                          capture_output=True, text=True, check=True).stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--map", type=Path, required=True, help="GNU ld map of the executable")
    parser.add_argument("--link-dir", type=Path, required=True, help="directory the linker ran in")
    parser.add_argument("--project", type=Path, action="append", required=True,
                        help="a directory whose files are the project's own (source, build tree)")
    parser.add_argument("--zlib-dir", type=Path, help="zlib built by scripts/build-libraries.sh")
    parser.add_argument("--title", required=True)
    parser.add_argument("--output", type=Path, required=True)
    args = parser.parse_args()

    members, objects = parse_link_map(args.map, args.link_dir)
    project = [p.resolve() for p in args.project]
    zlib_dir = args.zlib_dir.resolve() if args.zlib_dir else None

    def inside(path, directory):
        return directory == path or directory in path.parents

    used = {}  # package -> names of the libraries and objects it gave, "headers" for headers
    linked = set()
    outside = set()
    project_archives = {}
    project_objects = []
    for path in [*members, *objects]:
        real = path.resolve()
        if zlib_dir and inside(real, zlib_dir):
            stamp = (zlib_dir / "stamp").read_text().split()
            if stamp[:1] != ["zlib"] or len(stamp) < 2:
                fail(f"{zlib_dir}/stamp does not name the zlib source version")
            source_version = package_version(ZLIB_SOURCE_DOC_PACKAGE, "source:Version")
            if source_version != stamp[1]:
                fail(f"{zlib_dir} is zlib {stamp[1]}, but {ZLIB_SOURCE_DOC_PACKAGE} comes from"
                     f" {source_version}: run scripts/build-libraries.sh")
            used.setdefault(ZLIB_SOURCE_DOC_PACKAGE, set()).add(f"{real.name} (compiled from its source package)")
        elif any(inside(real, d) for d in project):
            if path in members:
                project_archives[path] = members[path]
            else:
                project_objects.append(path)
        else:
            outside.add(real)
            linked.add(real)
    for header in project_headers(project_archives, project_objects):
        real = header.resolve()
        if zlib_dir and inside(real, zlib_dir):
            continue  # zlib's own headers: the library is counted above
        if not any(inside(real, d) for d in project):
            outside.add(real)

    owners = owning_packages(sorted(outside))
    unknown = sorted(p for p in outside if p not in owners)
    if unknown:
        fail("no package owns these, so their licence is unknown:\n  " + "\n  ".join(map(str, unknown)))
    for path, package in owners.items():
        used.setdefault(package, set()).add(path.name if path in linked else "headers")

    # One section per distinct copyright file, in the order of its first package.
    sections = {}
    for package in sorted(used):
        copyright_file = Path("/usr/share/doc") / package / "copyright"
        if not copyright_file.is_file():
            fail(f"{copyright_file} is missing")
        text = copyright_file.read_text()
        key = hashlib.sha256(text.encode()).hexdigest()
        sections.setdefault(key, {"text": text, "packages": []})["packages"].append(package)

    out = [args.title, "",
           "pixgrab.exe contains code of the libraries below, linked in statically or",
           "compiled in from their headers. For each, the copyright and licence terms",
           "follow as the Debian package the build took it from states them.", ""]
    for number, section in enumerate(sections.values(), 1):
        names = ", ".join(f"{p} {package_version(p)}" for p in section["packages"])
        out.append(f"  {number}. {names}")
    appended = [licence for marker, licence in APPENDED_LICENCES.items()
                if any(marker in s["text"] for s in sections.values())]
    for licence, why in appended:
        out.append(f"  Appendix: {licence.name}, {why}")
    for number, section in enumerate(sections.values(), 1):
        out += ["", RULE, f"{number}. " + ", ".join(section["packages"]), RULE]
        for package in section["packages"]:
            files = ", ".join(sorted(used[package], key=lambda name: (name == "headers", name)))
            out.append(f"{package} {package_version(package)}: {files}")
        out += ["", section["text"].rstrip("\n")]
    for licence, _ in appended:
        out += ["", RULE, f"Appendix: {licence.name}", RULE, "", licence.read_text().rstrip("\n")]

    args.output.write_text("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
