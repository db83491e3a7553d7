# Sourced, not run: prepares Wine for running the Windows build here.
#   . scripts/wine-env.sh
# Sets WINEDEBUG, WINEPREFIX (<repo>/build/wineprefix), starts Xvfb on a free
# display when DISPLAY is unset, creates the prefix once and keeps one
# wineserver running, unless one already serves the prefix (another run's,
# which is then shared and left alone). PIXGRAB_WINESERVER_PERSIST=N makes a
# server started here end by itself N seconds after the last program of the
# prefix has ended, instead of staying until it is stopped.
# pixgrab_wine_env_stop ends what this started: the Xvfb, and the wineserver
# with the programs it serves; pixgrab_wine_env_stop_display only the Xvfb.

_pg_repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# PIXGRAB_XVFB_PID and PIXGRAB_WINESERVER_OURS say what this shell started;
# they are not exported, and values that came in through the environment
# (a shell that started them ran this script) are another's, never ended here.
for _pg_name in PIXGRAB_XVFB_PID PIXGRAB_WINESERVER_OURS; do
  if declare -p "$_pg_name" 2>/dev/null | grep -q '^declare -[a-zA-Z]*x'; then unset "$_pg_name"; fi
done
export WINEDEBUG=-all
export WINEPREFIX="${_pg_repo}/build/wineprefix"
# No dialogs offering to install Mono or Gecko into a new prefix.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "${_pg_repo}/build"

if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display number itself and writes it to fd 3, so two
  # runs side by side never race for the same one.
  _pg_displayfile="$(mktemp)"
  setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
    3>"$_pg_displayfile" >"${_pg_repo}/build/xvfb.log" 2>&1 </dev/null &
  PIXGRAB_XVFB_PID=$!
  # The number is written once the server accepts clients.
  for _pg_i in $(seq 1 100); do
    [ -s "$_pg_displayfile" ] && break
    if ! kill -0 "$PIXGRAB_XVFB_PID" 2>/dev/null; then break; fi
    sleep 0.1
  done
  _pg_display="$(head -n1 "$_pg_displayfile")"
  rm -f "$_pg_displayfile"
  if [ -z "$_pg_display" ]; then
    echo "wine-env: Xvfb did not start, see build/xvfb.log" >&2
    kill "$PIXGRAB_XVFB_PID" 2>/dev/null || true
    unset PIXGRAB_XVFB_PID
    return 1 2>/dev/null || exit 1
  fi
  export DISPLAY=":${_pg_display}"
  echo "wine-env: Xvfb on $DISPLAY (pid $PIXGRAB_XVFB_PID)"
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine-env: creating the Wine prefix $WINEPREFIX (once, takes a while)"
  # The prefix's ANSI code page follows the locale: C.UTF-8 gives 1252. Only
  # the Wine commands get it; the calling shell keeps its own locale.
  LC_ALL=C.UTF-8 wineboot -i >"${_pg_repo}/build/wineboot.log" 2>&1 </dev/null || true
  # Waits until every process of the new prefix has ended and its registry is saved.
  LC_ALL=C.UTF-8 wineserver -w >/dev/null 2>&1 </dev/null || true
fi
# One persistent wineserver makes every later wine start quick. It fails
# (exit code 2) when a server already runs for the prefix: that one is used.
if LC_ALL=C.UTF-8 wineserver "-p${PIXGRAB_WINESERVER_PERSIST:-}" >/dev/null 2>&1 </dev/null; then
  PIXGRAB_WINESERVER_OURS=1
fi
unset _pg_repo _pg_displayfile _pg_display _pg_i _pg_name

pixgrab_wine_env_stop_display() {
  if [ -n "${PIXGRAB_XVFB_PID:-}" ]; then
    kill "$PIXGRAB_XVFB_PID" 2>/dev/null || true
    wait "$PIXGRAB_XVFB_PID" 2>/dev/null || true
    unset PIXGRAB_XVFB_PID
  fi
}

pixgrab_wine_env_stop() {
  if [ -n "${PIXGRAB_WINESERVER_OURS:-}" ]; then
    wineserver -k >/dev/null 2>&1 </dev/null || true
    wineserver -w >/dev/null 2>&1 </dev/null || true
    unset PIXGRAB_WINESERVER_OURS
  fi
  pixgrab_wine_env_stop_display
}
