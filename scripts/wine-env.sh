# Sourced, not run: prepares Wine for running the Windows build here.
#   . scripts/wine-env.sh
# Sets WINEDEBUG, WINEPREFIX (<repo>/build/wineprefix), starts Xvfb on a free
# display when DISPLAY is unset, creates the prefix once and keeps one
# wineserver running. pixgrab_wine_env_stop ends what this started.

_pg_repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEDEBUG=-all
export WINEPREFIX="${_pg_repo}/build/wineprefix"
# No dialogs offering to install Mono or Gecko into a new prefix.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The ANSI code page follows the locale; C.UTF-8 gives code page 1252.
export LC_ALL=C.UTF-8
mkdir -p "${_pg_repo}/build"

if [ -z "${DISPLAY:-}" ]; then
  _pg_display=""
  for _pg_n in 99 98 97 96 95 94 90 89 88 87 86 85; do
    if [ ! -e "/tmp/.X${_pg_n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${_pg_n}" ]; then
      _pg_display=":${_pg_n}"
      break
    fi
  done
  if [ -z "$_pg_display" ]; then
    echo "wine-env: no free X display found" >&2
    return 1 2>/dev/null || exit 1
  fi
  setsid Xvfb "$_pg_display" -screen 0 1024x768x24 -nolisten tcp \
    >"${_pg_repo}/build/xvfb.log" 2>&1 </dev/null &
  export PIXGRAB_XVFB_PID=$!
  export DISPLAY="$_pg_display"
  # Wait until the server accepts clients (its socket appears).
  for _pg_i in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break
    if ! kill -0 "$PIXGRAB_XVFB_PID" 2>/dev/null; then
      echo "wine-env: Xvfb did not start, see build/xvfb.log" >&2
      return 1 2>/dev/null || exit 1
    fi
    sleep 0.1
  done
  echo "wine-env: Xvfb on $DISPLAY (pid $PIXGRAB_XVFB_PID)"
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine-env: creating the Wine prefix $WINEPREFIX (once, takes a while)"
  wineboot -i >"${_pg_repo}/build/wineboot.log" 2>&1 </dev/null || true
  # Waits until every process of the new prefix has ended and its registry is saved.
  wineserver -w >/dev/null 2>&1 </dev/null || true
fi
# One persistent wineserver makes every later wine start quick.
wineserver -p >/dev/null 2>&1 </dev/null || true

pixgrab_wine_env_stop() {
  wineserver -k >/dev/null 2>&1 </dev/null || true
  wineserver -w >/dev/null 2>&1 </dev/null || true
  if [ -n "${PIXGRAB_XVFB_PID:-}" ]; then
    kill "$PIXGRAB_XVFB_PID" 2>/dev/null || true
    wait "$PIXGRAB_XVFB_PID" 2>/dev/null || true
    unset PIXGRAB_XVFB_PID
  fi
}
