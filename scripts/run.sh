#!/usr/bin/env bash
# The main command: builds the Windows program and runs it under Wine.
#   scripts/run.sh -l          lists the windows that can be captured
#   scripts/run.sh -c -tf      writes a PNG of the (virtual) screen
# Any arguments are passed to pixgrab.exe; its exit code is returned.
# When no X display is set, a virtual one is started for the run, and on it a
# small demo window ("pixgrab demo", colour bars) so that a first run has
# something to list and to capture; both end with the command.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

scripts/setup.sh >&2
{
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target pixgrab winhost
} >&2 || { echo "run: the windows build failed" >&2; exit 1; }

# shellcheck source=scripts/wine-env.sh
. scripts/wine-env.sh >&2

demo_pid=""
stop_demo() {
  if [ -n "$demo_pid" ]; then
    local demo_in="${demo[1]}"
    exec {demo_in}>&-  # the window host ends when its stdin closes
    wait "$demo_pid" 2>/dev/null || true
    demo_pid=""
  fi
}
trap 'stop_demo; pixgrab_wine_env_stop' EXIT

# Only on a display of our own: on a real one the user's windows are there.
if [ -n "${PIXGRAB_XVFB_PID:-}" ]; then
  coproc demo { exec wine build/windows/tests/e2e/helpers/winhost.exe \
    "title=pixgrab%20demo rect=40,40,320,200 popup pattern" 2>/dev/null; }
  demo_pid=$demo_PID
  # It prints its window's handle, then "ready" once the window is painted.
  line=""
  while [ "$line" != "ready" ]; do
    if ! IFS= read -r -t 60 line <&"${demo[0]}"; then
      echo "run: the demo window did not open" >&2
      break
    fi
    line="${line%$'\r'}"
  done
fi

set +e
# Window titles pass through the ANSI code page, which follows the locale:
# C.UTF-8 gives 1252.
LC_ALL=C.UTF-8 wine build/windows/pixgrab.exe "$@"
status=$?
set -e
exit "$status"
