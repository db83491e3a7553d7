#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt for a Windows build of pixgrab.

The notices follow what the linker and the compiler actually used, not a list
kept by hand: the link map names every library member and start-up object
that went into the executable, and the compiler's dependency files (*.d,
written beside each object by the Makefile generators) name every header the
program's own objects were compiled from, which is how header-only libraries
come in. Each file outside the project is traced to its component: a library
that scripts/build-libraries.sh built from Debian's source (by the folder it
lies in, its version from the folder's stamp), or the Debian package that
installed it (dpkg -S), whose component a row of COMPONENTS names.

For each component the notices give the files it gave, where it came from
with its version, and its notice from cmake/notices/<component>.txt: the
copyright notices and the full text of its licence, chosen once by hand from
the Debian copyright file (Debian's own files cite licences by a folder a
Windows user does not have, and cover files the program does not link).

A file that belongs neither to the project nor to a package, or a package
that no component accounts for, stops the build: nothing goes into the
release whose licence is unknown.

The file is written for Windows: lines end in CR LF, and it starts with the
UTF-8 byte order mark, by which Notepad knows the encoding of the few names
that need it.
"""

import argparse
import os
import re
import subprocess
import sys
from pathlib import Path

NOTICES = Path(__file__).resolve().parent / "notices"

# Each component (its notice is cmake/notices/<component>.txt, whose first
# line names it) and the Debian packages whose files are its part.
COMPONENTS = [
    ("gcc-runtime", re.compile(r"^(gcc|g\+\+)-mingw-w64-(x86-64|i686)(-(win32|posix))?$")),
    ("mingw-w64-runtime", re.compile(r"^mingw-w64-(common|x86-64-dev|i686-dev)$")),
    ("zlib", re.compile(r"^libz-mingw-w64-dev$")),  # the packaged fallback
    ("nlohmann-json", re.compile(r"^nlohmann-json3-dev$")),
    ("stb", re.compile(r"^libstb-dev$")),
]
# The libraries scripts/build-libraries.sh builds, by their folder's name.
BUILT = {"zlib": "zlib", "libjpeg-turbo": "libjpeg-turbo", "libwebp": "libwebp"}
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


def component_of_package(package):
    for component, packages in COMPONENTS:
        if packages.match(package):
            return component
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--map", type=Path, required=True, help="GNU ld map of the executable")
    parser.add_argument("--link-dir", type=Path, required=True, help="directory the linker ran in")
    parser.add_argument("--project", type=Path, action="append", required=True,
                        help="a directory whose files are the project's own (source, build tree)")
    parser.add_argument("--libraries-dir", type=Path,
                        help="the libraries scripts/build-libraries.sh built for the target")
    parser.add_argument("--title", required=True)
    parser.add_argument("--output", type=Path, required=True)
    args = parser.parse_args()

    members, objects = parse_link_map(args.map, args.link_dir)
    project = [p.resolve() for p in args.project]
    libraries = args.libraries_dir.resolve() if args.libraries_dir else None

    def inside(path, directory):
        return directory == path or directory in path.parents

    # component -> {"sources": {where it came from}, "files": {file names}}
    used = {}

    def use(component, source, name):
        entry = used.setdefault(component, {"sources": set(), "files": set()})
        entry["sources"].add(source)
        entry["files"].add(name)

    def built_library(path):
        """The component and version of a file of a library built here, or None."""
        if libraries is None or not inside(path, libraries):
            return None
        folder = path.relative_to(libraries).parts[0]
        if folder not in BUILT:
            fail(f"{libraries / folder} is no library that scripts/build-libraries.sh builds")
        stamp = (libraries / folder / "stamp").read_text().split() if (libraries / folder / "stamp").is_file() else []
        if stamp[:1] != [folder] or len(stamp) < 2:
            fail(f"{libraries / folder}/stamp does not name the library's source version")
        return BUILT[folder], f"Debian source package {folder} {stamp[1]} (compiled for pixgrab)"

    linked = set()
    outside = set()
    project_archives = {}
    project_objects = []
    for path in [*members, *objects]:
        real = path.resolve()
        built = built_library(real)
        if built:
            use(built[0], built[1], real.name)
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
        built = built_library(real)
        if built:
            use(built[0], built[1], "headers")
        elif not any(inside(real, d) for d in project):
            outside.add(real)

    owners = owning_packages(sorted(outside))
    unknown = sorted(p for p in outside if p not in owners)
    if unknown:
        fail("no package owns these, so their licence is unknown:\n  " + "\n  ".join(map(str, unknown)))
    unaccounted = sorted({package for package in owners.values() if component_of_package(package) is None})
    if unaccounted:
        fail("no component accounts for these packages, so their licence is unknown (add a row to COMPONENTS"
             " and its notice to cmake/notices/): " + ", ".join(unaccounted))
    for path, package in owners.items():
        use(component_of_package(package), f"Debian package {package} {package_version(package)}",
            path.name if path in linked else "headers")

    # In the order of the tables, each component once.
    order = [c for c in dict.fromkeys([c for c, _ in COMPONENTS] + list(BUILT.values())) if c in used]
    titles, notices = {}, {}
    for component in order:
        notice = NOTICES / f"{component}.txt"
        if not notice.is_file():
            fail(f"{notice} is missing")
        title, _, text = notice.read_text(encoding="utf-8").partition("\n")
        titles[component] = title
        notices[component] = text.strip("\n")

    def files_of(component):
        return ", ".join(sorted(used[component]["files"], key=lambda name: (name == "headers", name)))

    out = [args.title, "",
           "pixgrab.exe contains code of the components below, linked in statically or",
           "compiled in from their headers. For each, its copyright notices and the",
           "full text of its licence follow.", ""]
    for number, component in enumerate(order, 1):
        out.append(f"  {number}. {titles[component]}")
    for number, component in enumerate(order, 1):
        out += ["", RULE, f"{number}. {titles[component]}", RULE]
        out += [f"From {source}" for source in sorted(used[component]["sources"])]
        out += [f"In pixgrab.exe: {files_of(component)}", "", notices[component]]

    text = "\n".join(out) + "\n"
    args.output.write_bytes(b"\xef\xbb\xbf" + text.replace("\n", "\r\n").encode("utf-8"))


if __name__ == "__main__":
    main()
