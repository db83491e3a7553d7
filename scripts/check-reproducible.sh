#!/usr/bin/env bash
# Checks that the release package can be built again to the byte: the
# project's files (as they are in this checkout, committed or not) are copied
# into two temporary trees at different paths, the win64 package is built in
# each (the second one later, in another time zone and with another umask),
# and the sums of the executables, zips and MCP bundles are compared.
#
#   scripts/check-reproducible.sh        (scripts/test.sh runs it)
#
# Both trees get the libraries that scripts/build-libraries.sh built here,
# as a fresh checkout would after scripts/setup.sh. They share the compiler
# cache, whose entries do not depend on the tree's path, so the check costs
# little more than two configures, links and packings.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

work=$(mktemp -d "${TMPDIR:-/tmp}/pixgrab-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The zip's file times come from the commit, as in a git checkout.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH

build_tree() {
  local tree="$1"
  mkdir -p "$tree/build"
  git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -c 2>/dev/null | tar -x -C "$tree"
  if [ -d build/libraries ]; then
    cp -r build/libraries "$tree/build/"
  fi
  (cd "$tree" && cmake --preset windows >/dev/null && cmake --build --preset windows --target package >/dev/null) ||
    { echo "check-reproducible: the package build in $tree failed" >&2; return 1; }
  (cd "$tree/build/windows" && sha256sum pixgrab.exe pixgrab-*-win64.zip pixgrab-*.mcpb)
}

first=$(TZ=UTC build_tree "$work/one")
second=$(umask 0002 && TZ=America/Los_Angeles build_tree "$work/second-tree")
echo "$first"
if [ "$first" != "$second" ]; then
  echo "check-reproducible: the second build differs:" >&2
  echo "$second" >&2
  exit 1
fi
echo "check-reproducible: two builds in two trees gave the same executable, zip and MCP bundle"
