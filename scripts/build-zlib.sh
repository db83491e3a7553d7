#!/usr/bin/env bash
# Builds the zlib that the Windows builds link: Debian's own zlib source
# package, the version the system's zlib1g-dev comes from, fetched and checked
# by apt and unpacked with Debian's patches, its library sources compiled at
# -O3 by the MinGW-w64 compilers. Deflate is the largest cost of a PNG
# capture, and this build deflates about a tenth faster than the packaged
# MinGW library (libz-mingw-w64-dev).
#
#   scripts/build-zlib.sh            (scripts/setup.sh runs it)
#
# Writes build/zlib/<target>/{include,lib} for x86_64-w64-mingw32 and
# i686-w64-mingw32; the Windows presets use them when they are there. When
# the source cannot be had (no network, no source archive), it says so and
# leaves things as they are: the builds then link the packaged zlib, which
# works the same, only slower. Nothing outside build/ is changed.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$repo/build/zlib"
package=zlib
targets=(x86_64-w64-mingw32 i686-w64-mingw32)
sources=(adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil)

version=$(dpkg-query -W -f='${source:Version}' zlib1g-dev 2>/dev/null || true)
if [[ -z $version ]]; then
  echo "build-zlib: zlib1g-dev is not installed; run scripts/setup.sh" >&2
  exit 1
fi
stamp="$package $version -O3"
done_already=1
for target in "${targets[@]}"; do
  [[ -f $out/$target/lib/libz.a && "$(cat "$out/$target/stamp" 2>/dev/null)" == "$stamp" ]] || done_already=0
done
if ((done_already)); then
  echo "build-zlib: $stamp already built"
  exit 0
fi

# apt with a source list, package lists and cache of its own under build/, so
# the system's configuration stays as it is. The Release files are checked
# against Debian's archive key, and the files of the source package against
# the hashes they list.
work="$out/work"
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
cat >"$work/apt/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
EOF
apt_options=(
  -o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=/nonexistent"
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
  -o "APT::Sandbox::User=$(id -un)" -o "Debug::NoLocking=1"
)
fallback() {
  echo "build-zlib: $1; the Windows builds link the packaged zlib" >&2
  exit 0
}
apt-get "${apt_options[@]}" -qq update >"$work/apt.log" 2>&1 || fallback "the source lists could not be fetched"
(cd "$work/src" && apt-get "${apt_options[@]}" -qq source "$package=$version" >>"$work/apt.log" 2>&1) ||
  fallback "the source of $package $version could not be fetched"
tree=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d | head -n1)
[[ -n $tree && -f $tree/deflate.c && -f $tree/zconf.h ]] || fallback "the source of $package is not laid out as expected"

# The static library alone, as zlib's own makefiles build it; the objects of
# both targets are compiled two at a time.
for target in "${targets[@]}"; do
  build="$work/build-$target"
  mkdir -p "$build"
  printf '%s\n' "${sources[@]}" |
    xargs -P "$(nproc)" -I{} "$target-gcc" -O3 -Wall -I"$tree" -c "$tree/{}.c" -o "$build/{}.o"
  objects=()
  for name in "${sources[@]}"; do objects+=("$build/$name.o"); done
  "$target-ar" rcs "$build/libz.a" "${objects[@]}"
  rm -rf "${out:?}/$target"
  mkdir -p "$out/$target/include" "$out/$target/lib"
  cp "$tree/zlib.h" "$tree/zconf.h" "$out/$target/include/"
  cp "$build/libz.a" "$out/$target/lib/"
  echo "$stamp" >"$out/$target/stamp"
done
rm -rf "$work"
echo "build-zlib: built $stamp for ${targets[*]}"
