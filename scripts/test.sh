#!/usr/bin/env bash
# The test command: installs what is missing, builds every preset, checks
# that the release package builds to the same bytes twice, runs the
# unit and end-to-end tests (the latter under Wine on a virtual X display),
# the unit tests again under AddressSanitizer/UBSan, and the fuzzer. What each
# step builds or runs is its preset's business (CMakePresets.json); this script
# only puts them in order. Every step runs even when an earlier one failed; the
# exit code is 1 if any failed.
set -uo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

start_all=$SECONDS
summary=()
failed=0

step() {
  local name="$1"
  shift
  local start=$SECONDS
  echo
  echo "=== $name"
  if "$@" </dev/null; then
    summary+=("ok      $(printf '%5ds' $((SECONDS - start)))  $name")
  else
    summary+=("FAILED  $(printf '%5ds' $((SECONDS - start)))  $name")
    failed=1
  fi
}

# CI shows only the end of this script's output, so the names of failed
# tests are repeated under the summary; the list of a run before is removed
# first so that it cannot be taken for this run's.
failed_tests=()
run_ctest() {
  local list="build/$1/Testing/Temporary/LastTestsFailed.log"
  rm -f "$list"
  ctest --preset "$1" && return 0
  if [ -f "$list" ]; then
    local line name
    while IFS= read -r line; do
      name="${line#*:}"
      failed_tests+=("$1: $name")
      # Its first failure lines, from the log of this run.
      while IFS= read -r detail; do failed_tests+=("    $detail"); done < <(
        awk -v name="$name" '
          $0 ~ /^[0-9]+\/[0-9]+ Test: / { inside = ($3 == name) }
          inside && /Failure|Timeout|Exception/ { shown = 4 }
          inside && shown > 0 && printed < 12 { print; shown--; printed++ }
        ' "build/$1/Testing/Temporary/LastTest.log")
    done <"$list"
  fi
  return 1
}

build_preset() {
  cmake --preset "$1" && cmake --build --preset "$1"
}

step "setup" scripts/setup.sh
step "build native" build_preset native
step "build windows (x86_64)" build_preset windows
step "build windows-i686 (compile only)" build_preset windows-i686
step "release: the package built twice is the same (scripts/check-reproducible.sh)" scripts/check-reproducible.sh

echo
echo "=== wine environment"
wine_start=$SECONDS
# Always a virtual display of our own: the e2e tests compare screen pixels, so
# no other windows may be on it, and its size and depth are known (1024x768x24).
unset DISPLAY
# shellcheck source=scripts/wine-env.sh
if . scripts/wine-env.sh </dev/null; then
  trap pixgrab_wine_env_stop EXIT
  summary+=("ok      $(printf '%5ds' $((SECONDS - wine_start)))  wine environment (Xvfb on ${DISPLAY}, prefix)")
else
  summary+=("FAILED  $(printf '%5ds' $((SECONDS - wine_start)))  wine environment")
  failed=1
fi

step "tests: unit + e2e (ctest --preset native)" run_ctest native
step "build asan" build_preset asan
step "tests: unit under ASan/UBSan (ctest --preset asan)" run_ctest asan
step "fuzz (scripts/fuzz.sh)" bash scripts/fuzz.sh

echo
echo "=== summary ($((SECONDS - start_all)) s in all)"
printf '%s\n' "${summary[@]}"
if [ "${#failed_tests[@]}" -ne 0 ]; then
  echo "failed tests:"
  printf '  %s\n' "${failed_tests[@]}"
fi
if [ "$failed" -ne 0 ]; then
  echo "test.sh: FAILED"
  exit 1
fi
echo "test.sh: all steps passed"
