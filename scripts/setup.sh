#!/usr/bin/env bash
# Installs everything pixgrab needs to build and test on Debian 12: compilers
# (native and MinGW-w64 cross), libraries, Wine (64-bit only), an X server for
# the end-to-end tests, image tools used as test oracles, clang for the
# fuzzer and sanitizers, two locales for Wine's code pages, and Node.js with
# the official MCP TypeScript SDK, the client of the server's end-to-end test
# (into build/mcp-client, from the lockfile in tests/e2e/mcp), and the MCP
# bundle tool that checks the release's bundle (into build/mcpb-tool, from
# the lockfile in tests/release/mcpb); then builds
# the third-party libraries the Windows builds link (zlib, libjpeg-turbo,
# libwebp) from Debian's source packages (scripts/build-libraries.sh). Does
# nothing that is already done.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config ccache
  libgtest-dev libbenchmark-dev libpng-dev zlib1g-dev nlohmann-json3-dev libstb-dev
  libjpeg62-turbo-dev libwebp-dev nasm
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 libz-mingw-w64-dev
  wine wine64
  xvfb xauth xdotool
  pngcheck imagemagick scrot webp
  python3 dpkg-dev locales
  clang libclang-rt-14-dev
  nodejs
)

# Root installs by itself; anyone else through sudo.
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo)
fi

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#PACKAGES[@]} packages present"
else
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update
  # Only the 64-bit Wine: the program is built and run as x86_64 here. With
  # recommends, as Wine wants them (fonts, its helper libraries).
  "${SUDO[@]}" apt-get install -y "${missing[@]}" </dev/null
fi
# The end-to-end tests run Wine in a Western and in a Japanese locale (code
# pages 1252 and 932 for programs without pixgrab's UTF-8 manifest, such as
# the test helpers); Wine takes the code page from the locale, which must
# exist for that.
for locale in en_US ja_JP; do
  if ! locale -a 2>/dev/null | grep -qx "$locale.utf8"; then
    echo "setup: generating the locale $locale.UTF-8"
    "${SUDO[@]}" localedef -i "$locale" -f UTF-8 "$locale.UTF-8"
  fi
done
# npm comes with some builds of Node.js and in a package of its own with
# Debian's.
if ! command -v npm >/dev/null 2>&1; then
  echo "setup: installing npm"
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y npm </dev/null
fi

# Two npm tools, each at the version its lockfile pins, installed by npm ci,
# which checks every package against the lockfile's integrity hash and runs
# none of their install scripts: the MCP client of the end-to-end test (into
# build/mcp-client, from tests/e2e/mcp) and the MCP bundle tool whose
# validate the release test runs on the bundle's manifest (into
# build/mcpb-tool, from tests/release/mcpb). The lockfiles name no download
# address: npm takes the packages from the registry it is set up to use. A
# copy of the lockfile, written once the install has succeeded, marks it done.
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
install_npm_tool() {
  local source="$repo/$1" target="$repo/$2" what="$3"
  if cmp -s "$source/package-lock.json" "$target/installed-lock.json"; then
    echo "setup: $what already installed"
    return
  fi
  echo "setup: installing $what into $2"
  rm -rf "$target"
  mkdir -p "$target"
  cp "$source/package.json" "$source/package-lock.json" "$source/.npmrc" "$target/"
  (cd "$target" && npm ci --ignore-scripts --no-audit --no-fund)
  cp "$source/package-lock.json" "$target/installed-lock.json"
}
install_npm_tool tests/e2e/mcp build/mcp-client "the MCP client"
install_npm_tool tests/release/mcpb build/mcpb-tool "the MCP bundle tool"

"$(dirname "${BASH_SOURCE[0]}")/build-libraries.sh"
echo "setup: done"
