#!/usr/bin/env bash
# Checks that Windows executables import only system DLLs: the ones that ship
# with every Windows the program supports (7 and later), so that the single
# pixgrab.exe of a release runs wherever it is unpacked.
#
#   scripts/check-imports.sh EXE...
#
# Prints each executable's imports; exits 1 when one imports anything else
# (a runtime DLL such as libstdc++-6.dll or zlib1.dll means a library was
# linked dynamically by mistake). The Windows build runs it on pixgrab.exe.
set -euo pipefail

# The one list of DLLs a release may import (compared without regard to case).
SYSTEM_DLLS=(
  kernel32.dll user32.dll gdi32.dll msvcrt.dll
  advapi32.dll shell32.dll shlwapi.dll ole32.dll oleaut32.dll
  comctl32.dll comdlg32.dll version.dll winmm.dll ws2_32.dll
  crypt32.dll bcrypt.dll secur32.dll rpcrt4.dll userenv.dll
  psapi.dll imm32.dll msimg32.dll winspool.drv dwmapi.dll uxtheme.dll
  gdiplus.dll windowscodecs.dll setupapi.dll powrprof.dll dbghelp.dll ntdll.dll
)

if [ $# -eq 0 ]; then
  echo "usage: $0 EXE..." >&2
  exit 2
fi
objdump=objdump
command -v x86_64-w64-mingw32-objdump >/dev/null && objdump=x86_64-w64-mingw32-objdump

failed=0
for exe in "$@"; do
  dump=$("$objdump" -p "$exe") || { echo "check-imports: cannot read $exe" >&2; exit 1; }
  mapfile -t imports < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
  others=()
  for dll in "${imports[@]}"; do
    allowed=0
    for system in "${SYSTEM_DLLS[@]}"; do
      [ "${dll,,}" = "$system" ] && allowed=1 && break
    done
    [ $allowed -eq 1 ] || others+=("$dll")
  done
  echo "$exe imports: ${imports[*]}"
  if [ ${#others[@]} -ne 0 ]; then
    echo "check-imports: $exe imports DLLs that are not part of Windows: ${others[*]}" >&2
    failed=1
  fi
done
exit $failed
