#!/usr/bin/env bash
# The main command: builds the Windows program and runs it under Wine.
#   scripts/run.sh -l          lists the windows that can be captured
#   scripts/run.sh -c -tf      writes a PNG of the (virtual) screen into out/
# Any arguments are passed to pixgrab.exe; its exit code is returned. It runs
# in out/ (which git ignores), so that is where pictures with a relative name
# land.
# When no X display is set, a virtual one is started for the run, and on it
# one small demo window ("pixgrab demo", colour bars) so that a first run has
# something to list and to capture. pixgrab and the demo then run on a Wine
# desktop of their own, named after that display: windows that other runs or
# the tests keep on other displays of the same Wine prefix are neither listed
# nor found. The command ends only what it started (the demo window and the
# virtual display); a Wine server it started ends by itself once no program of
# the prefix is left, so other programs that use it go on.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

scripts/setup.sh >&2
{
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target pixgrab winhost launch
} >&2 || { echo "run: the windows build failed" >&2; exit 1; }

# shellcheck source=scripts/wine-env.sh
PIXGRAB_WINESERVER_PERSIST=2 . scripts/wine-env.sh >&2

demo_pid=""
stop_demo() {
  if [ -n "$demo_pid" ]; then
    local demo_in="${demo[1]}"
    exec {demo_in}>&-  # the window host ends when its stdin closes
    wait "$demo_pid" 2>/dev/null || true
    demo_pid=""
  fi
}
trap 'stop_demo; pixgrab_wine_env_stop_display' EXIT

# A Unix path as Wine's drive Z: shows it.
windows_path() { local path="$1"; printf 'Z:%s' "${path//\//\\}"; }

helpers="$repo/build/windows/tests/e2e/helpers"
run_here=(wine "$repo/build/windows/pixgrab.exe")
# Only on a display of our own: on a real one the user's windows are there.
if [ -n "${PIXGRAB_XVFB_PID:-}" ]; then
  desktop="pixgrab-${DISPLAY#:}"
  on_desktop=(wine "$helpers/launch.exe" -desktop "$desktop")
  run_here=("${on_desktop[@]}" "$(windows_path "$repo/build/windows/pixgrab.exe")")
  coproc demo { exec "${on_desktop[@]}" "$(windows_path "$helpers/winhost.exe")" \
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

mkdir -p out
cd out
set +e
# pixgrab's text is UTF-8 whatever the locale (its manifest asks for it).
"${run_here[@]}" "$@"
status=$?
set -e
exit "$status"
