#!/usr/bin/env bash
# Builds the third-party libraries that the Windows builds link statically:
# zlib, libjpeg-turbo and libwebp, for x86_64-w64-mingw32 and
# i686-w64-mingw32. Each comes from Debian's own source package, at the
# version of the matching -dev package installed here (zlib1g-dev,
# libjpeg62-turbo-dev, libwebp-dev, whose libraries the native build links),
# fetched and checked by apt and unpacked with Debian's patches, and is built
# the way its own build documents it:
#
#   zlib           the library's sources at -O3 (deflate is the largest cost
#                  of a PNG capture; this deflates about a tenth faster than
#                  the packaged MinGW zlib)
#   libjpeg-turbo  its CMake build, static library only, with its SIMD code
#                  (nasm), which must be there (REQUIRE_SIMD)
#   libwebp        its CMake build, static library only, its tools off
#
#   scripts/build-libraries.sh         (scripts/setup.sh runs it)
#
# Writes build/libraries/<target>/<library>/{include,lib,stamp}; the Windows
# presets link what is there. The stamp names the source version and the
# recipe, so a second run only says that each is built; a new -dev package
# version or a changed recipe builds that library again.
#
# The package sources are the machine's own: apt's source list and parts are
# copied into a private apt state under build/, with every "deb" entry read
# as "deb-src" (one-line and deb822 forms alike, signed-by and keyrings as
# configured), so the system's own configuration is left as it is and no
# repository address is written here.
#
# When zlib's source cannot be had, the builds link the packaged MinGW zlib,
# which works the same, only slower. libjpeg-turbo and libwebp have no such
# fallback: without them the program would lack a format, so the script then
# fails with one line saying which library and why.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$repo/build/libraries"
targets=(x86_64-w64-mingw32 i686-w64-mingw32)
jobs=$(nproc)

# library  -dev package  needed
libraries=(
  "zlib zlib1g-dev optional"
  "libjpeg-turbo libjpeg62-turbo-dev required"
  "libwebp libwebp-dev required"
)

# What each library is built with; a change here builds it again.
recipe_of() {
  case $1 in
    zlib) echo "sources -O3" ;;
    libjpeg-turbo) echo "cmake Release ENABLE_SHARED=OFF WITH_TURBOJPEG=OFF WITH_SIMD=ON REQUIRE_SIMD=ON target=jpeg-static" ;;
    libwebp) echo "cmake Release BUILD_SHARED_LIBS=OFF tools=OFF target=webp" ;;
  esac
}

say() { echo "build-libraries: $*"; }
fail() {
  echo "build-libraries: $*" >&2
  exit 1
}

# --- what is to be built ------------------------------------------------------
declare -A version_of stamp_of
todo=()
for entry in "${libraries[@]}"; do
  read -r library dev needed <<<"$entry"
  version=$(dpkg-query -W -f='${source:Version}' "$dev" 2>/dev/null || true)
  [[ -n $version ]] || fail "$library: $dev is not installed; run scripts/setup.sh"
  version_of[$library]=$version
  stamp_of[$library]="$library $version $(recipe_of "$library")"
  for target in "${targets[@]}"; do
    if [[ "$(cat "$out/$target/$library/stamp" 2>/dev/null)" != "${stamp_of[$library]}" ]]; then
      todo+=("$library")
      break
    fi
  done
done
if ((${#todo[@]} == 0)); then
  for entry in "${libraries[@]}"; do
    read -r library _ <<<"$entry"
    say "$library ${version_of[$library]} already built for ${targets[*]}"
  done
  exit 0
fi

# --- a private apt state with the machine's sources as source entries ---------
work="$out/work"
rm -rf "$work"
# Kept when a step fails, for its logs; removed once everything is built.
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/sources.list.d" "$work/src"
source_list=/etc/apt/sources.list
source_parts=/etc/apt/sources.list.d/
eval "$(apt-config shell source_list Dir::Etc::SourceList/f source_parts Dir::Etc::SourceParts/d)"

# One-line entries: "deb [options] uri suite components" becomes "deb-src ...".
one_line_sources() {
  sed -n -E 's/^[[:space:]]*deb(-src)?([[:space:]])/deb-src\2/p' "$1" | awk '!seen[$0]++'
}
# deb822 stanzas: a Types field naming deb (or deb-src) becomes "Types: deb-src".
deb822_sources() {
  awk 'tolower($1) == "types:" {
         for (i = 2; i <= NF; ++i) if ($i == "deb" || $i == "deb-src") { print "Types: deb-src"; next }
       }
       { print }' "$1"
}
[[ -f $source_list ]] && one_line_sources "$source_list" >"$work/apt/sources.list"
touch "$work/apt/sources.list"
shopt -s nullglob
for file in "$source_parts"*.list; do one_line_sources "$file" >"$work/apt/sources.list.d/$(basename "$file")"; done
for file in "$source_parts"*.sources; do deb822_sources "$file" >"$work/apt/sources.list.d/$(basename "$file")"; done
shopt -u nullglob

apt_options=(
  -o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/sources.list.d"
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
  -o "APT::Sandbox::User=$(id -un)" -o "Debug::NoLocking=1"
)
# apt's last error or warning, for the one line that says why.
apt_reason() {
  local line
  line=$(grep -E '^(E|W|Err):' "$1" | tail -n1 | cut -c1-200)
  echo "${line:-apt gave no reason; see its output above}"
}
# A source that cannot be had: zlib falls back, the others stop the set-up.
cannot_fetch() {
  local library="$1" why="$2"
  if [[ $library == zlib ]]; then
    echo "build-libraries: zlib: $why; the Windows builds link the packaged MinGW zlib" >&2
    return 0
  fi
  fail "$library cannot be built: $why"
}

# Errors of single sources (one without a source index, say) do not stop the
# update; whether a package's source was found is what counts.
apt-get "${apt_options[@]}" -q update >"$work/apt-update.log" 2>&1 || true

# Compiler launcher: CI's fresh clones share this machine's compiler cache.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$work" CCACHE_NOHASHDIR=1
  launcher=(ccache)
fi

build_zlib() {  # tree target prefix
  local tree="$1" target="$2" prefix="$3" build="$work/build-zlib-$2"
  local sources=(adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil)
  [[ -f $tree/deflate.c && -f $tree/zconf.h ]] || { echo "its source is not laid out as expected"; return 1; }
  mkdir -p "$build"
  # The static library alone, as zlib's own makefiles build it.
  local objects=()
  for name in "${sources[@]}"; do objects+=("$build/$name.o"); done
  { printf '%s\n' "${sources[@]}" |
      xargs -P "$jobs" -I{} "${launcher[@]}" "$target-gcc" -O3 -Wall -I"$tree" -c "$tree/{}.c" -o "$build/{}.o" &&
      "$target-ar" rcs "$build/libz.a" "${objects[@]}"; } >"$build.log" 2>&1 ||
    { echo "its build failed (see $build.log)"; return 1; }
  mkdir -p "$prefix/include" "$prefix/lib"
  cp "$tree/zlib.h" "$tree/zconf.h" "$prefix/include/" && cp "$build/libz.a" "$prefix/lib/"
}

# The CMake options of both CMake-built libraries: the project's MinGW-w64
# toolchain file for the target, a release build, the compiler cache.
cmake_configure() {  # tree build target options...
  local tree="$1" build="$2" target="$3"
  shift 3
  local toolchain=$repo/cmake/mingw-w64-${target%%-*}.cmake
  local launch=()
  ((${#launcher[@]})) && launch=(-DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S "$tree" -B "$build" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release "${launch[@]}" "$@" >"$build.configure.log" 2>&1 ||
    { echo "its configure step failed (see $build.configure.log)"; return 1; }
}

build_libjpeg_turbo() {  # tree target prefix
  local tree="$1" target="$2" prefix="$3" build="$work/build-libjpeg-turbo-$2"
  [[ -f $tree/CMakeLists.txt && -f $tree/jpeglib.h ]] || { echo "its source is not laid out as expected"; return 1; }
  # Static only, without the TurboJPEG API, and with the SIMD code: a build
  # that cannot assemble it (no nasm) fails instead of running slower.
  # (Its default install prefix on Windows is a drive path, which CMake
  # cannot place on this host: nothing is installed, but it must be one.)
  cmake_configure "$tree" "$build" "$target" -DCMAKE_INSTALL_PREFIX="$prefix" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm || return 1
  cmake --build "$build" --target jpeg-static -j "$jobs" >"$build.log" 2>&1 ||
    { echo "its build failed (see $build.log)"; return 1; }
  mkdir -p "$prefix/include" "$prefix/lib"
  cp "$tree/jpeglib.h" "$tree/jmorecfg.h" "$tree/jerror.h" "$build/jconfig.h" "$prefix/include/" &&
    cp "$build/libjpeg.a" "$prefix/lib/"
}

build_libwebp() {  # tree target prefix
  local tree="$1" target="$2" prefix="$3" build="$work/build-libwebp-$2"
  [[ -f $tree/CMakeLists.txt && -f $tree/src/webp/encode.h ]] || { echo "its source is not laid out as expected"; return 1; }
  local tools=()
  for tool in ANIM_UTILS CWEBP DWEBP GIF2WEBP IMG2WEBP VWEBP WEBPINFO WEBPMUX EXTRAS; do
    tools+=("-DWEBP_BUILD_$tool=OFF")
  done
  cmake_configure "$tree" "$build" "$target" -DBUILD_SHARED_LIBS=OFF "${tools[@]}" || return 1
  cmake --build "$build" --target webp -j "$jobs" >"$build.log" 2>&1 ||
    { echo "its build failed (see $build.log)"; return 1; }
  mkdir -p "$prefix/include/webp" "$prefix/lib"
  cp "$tree/src/webp/encode.h" "$tree/src/webp/decode.h" "$tree/src/webp/types.h" "$prefix/include/webp/" &&
    cp "$build/libwebp.a" "$prefix/lib/"
}

for library in "${todo[@]}"; do
  version=${version_of[$library]}
  started=$SECONDS
  # --only-source: the name is the source package's, not a binary package's.
  mkdir -p "$work/src/$library"
  if ! (cd "$work/src/$library" && apt-get "${apt_options[@]}" -q source --only-source "$library=$version") \
      >"$work/apt-source-$library.log" 2>&1; then
    reason=$(apt_reason "$work/apt-source-$library.log")
    [[ $reason == *"Unable to find a source package"* ]] && reason="$reason; $(apt_reason "$work/apt-update.log")"
    cannot_fetch "$library" "the source of $library $version could not be fetched ($reason)"
    continue
  fi
  tree=$(find "$work/src/$library" -mindepth 1 -maxdepth 1 -type d | head -n1)
  for target in "${targets[@]}"; do
    prefix="$out/$target/$library"
    rm -rf "$prefix"
    if ! why=$("build_${library//-/_}" "$tree" "$target" "$prefix"); then
      rm -rf "$prefix"
      [[ $library == zlib ]] && { cannot_fetch zlib "$why"; break; }
      fail "$library cannot be built for $target: $why"
    fi
    echo "${stamp_of[$library]}" >"$prefix/stamp"
  done
  [[ -f $out/${targets[0]}/$library/stamp ]] &&
    say "built $library $version for ${targets[*]} in $((SECONDS - started)) s"
done
rm -rf "$work"
