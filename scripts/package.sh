#!/usr/bin/env bash
# Builds the release packages of both Windows builds and writes their sums:
#
#   build/release/pixgrab-<version>-win64.zip   (preset windows)
#   build/release/pixgrab-<version>-win32.zip   (preset windows-i686)
#   build/release/pixgrab-<version>.mcpb        (the MCP bundle, of the win64 build)
#   build/release/SHA256SUMS                    (sha256sum -c reads it)
#
# Each zip holds pixgrab.exe, README.txt, LICENSE.txt and THIRD-PARTY-NOTICES.txt;
# the bundle holds the win64 pixgrab.exe, LICENSE.txt, THIRD-PARTY-NOTICES.txt
# and manifest.json. The packaging itself is CMake's (`cmake --build --preset
# windows --target package`, cmake/Packaging.cmake). Two runs on the same
# commit give the same bytes (scripts/check-reproducible.sh shows it). Prints
# the paths and sums.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

scripts/setup.sh >&2
out=build/release
rm -rf "$out"
mkdir -p "$out"
for preset in windows windows-i686; do
  {
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --target package
  } >&2 || { echo "package: the $preset package failed" >&2; exit 1; }
  name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "build/$preset/CPackConfig.cmake")
  cp "build/$preset/$name.zip" "$out/"
  if [ "$preset" = windows ]; then
    version=${name#pixgrab-}
    cp "build/$preset/pixgrab-${version%-win64}.mcpb" "$out/"
  fi
done
(cd "$out" && sha256sum -- *.zip *.mcpb >SHA256SUMS)

echo "Packages in $repo/$out:"
sed "s|  |  $repo/$out/|" "$out/SHA256SUMS"
