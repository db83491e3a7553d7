#!/usr/bin/env bash
# Installs everything pixgrab needs to build and test on Debian 12: compilers
# (native and MinGW-w64 cross), libraries, Wine (64-bit only), an X server for
# the end-to-end tests, image tools used as test oracles, clang for the
# fuzzer and sanitizers, and two locales for Wine's code pages; then builds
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
  xvfb xauth
  pngcheck imagemagick scrot webp
  python3 dpkg-dev locales
  clang libclang-rt-14-dev
)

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
  SUDO=()
  if [ "$(id -u)" -ne 0 ]; then
    SUDO=(sudo)
  fi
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
    SUDO=()
    if [ "$(id -u)" -ne 0 ]; then
      SUDO=(sudo)
    fi
    "${SUDO[@]}" localedef -i "$locale" -f UTF-8 "$locale.UTF-8"
  fi
done
"$(dirname "${BASH_SOURCE[0]}")/build-libraries.sh"
echo "setup: done"
