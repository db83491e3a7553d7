#!/usr/bin/env bash
# The main command: builds the Windows program and runs it under Wine.
#   scripts/run.sh -l          lists the windows that can be captured
#   scripts/run.sh -c -tf      writes a PNG of the (virtual) screen
# Any arguments are passed to pixgrab.exe; its exit code is returned.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

scripts/setup.sh >&2
{
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target pixgrab
} >&2 || { echo "run: the windows build failed" >&2; exit 1; }

# shellcheck source=scripts/wine-env.sh
. scripts/wine-env.sh >&2
trap pixgrab_wine_env_stop EXIT

set +e
# Window titles pass through the ANSI code page, which follows the locale:
# C.UTF-8 gives 1252.
LC_ALL=C.UTF-8 wine build/windows/pixgrab.exe "$@"
status=$?
set -e
exit "$status"
