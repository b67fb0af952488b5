#!/usr/bin/env bash
# The Windows builds and their tests: cross-built with MinGW-w64 for 64-bit
# Windows into build/windows and for 32-bit Windows into build/windows32.
# For each, the unit and Windows suites run under Wine with no display, then
# the end-to-end cases of Velkor.exe under Wine on Xvfb, then its zip and its
# Windows Installer package, the latter installed, started from the Start
# menu, upgraded and removed under Wine; the 32-bit programs run on Wine's
# 32-bit side (wine32:i386).
#
#   scripts/test-windows.sh [64] [32]      both when none is named
#
# Called by scripts/test.sh; runs on its own as well.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
jobs=$(nproc)

widths=("$@")
((${#widths[@]} > 0)) || widths=(64 32)
for width in "${widths[@]}"; do
  [[ $width == 64 || $width == 32 ]] || {
    echo "usage: scripts/test-windows.sh [64] [32]" >&2
    exit 2
  }
done

scripts/install-packages.sh build windows

# shellcheck source=SCRIPTDIR/../platform/windows/wine-env.sh
source platform/windows/wine-env.sh
# Both builds' tests run in the same two prefixes, one build after the
# other: one shared by the tests that may run side by side, one for those
# that run one at a time (the end-to-end cases, and the locale tests;
# tests/windows/CMakeLists.txt says why). Made with wine32 installed, each
# has the 32-bit side (syswow64) as well as the 64-bit one.
prefixes=$PWD/build/windows
unit_prefix=$prefixes/wine-prefix
serial_prefix=$prefixes/wine-prefix-serial

stop_wine() {
  WINEPREFIX=$unit_prefix wineserver -k 2>/dev/null || true
  WINEPREFIX=$serial_prefix wineserver -k 2>/dev/null || true
}
trap stop_wine EXIT

# Fresh prefixes for every run, made while the first build runs.
mkdir -p "$prefixes"
stop_wine
rm -rf "$unit_prefix" "$serial_prefix"
prefix_log=$prefixes/wine-prefixes.log
(
  for prefix in "$unit_prefix" "$serial_prefix"; do
    WINEPREFIX=$prefix "${wine[@]}" wineboot --init && WINEPREFIX=$prefix wineserver -w
  done
) >"$prefix_log" 2>&1 &
prefixes_made=$!

wait_for_prefixes() {
  [[ -n $prefixes_made ]] || return 0
  wait "$prefixes_made" || {
    cat "$prefix_log" >&2
    echo "creating the Wine prefixes failed" >&2
    exit 1
  }
  prefixes_made=
}

# Velkor.exe is a GUI-subsystem program for its processor that needs
# nothing but system DLLs.
check_program() {  # TREE TRIPLE FORMAT
  local exe=$1/platform/windows/Velkor.exe headers imports foreign
  headers=$("$2-objdump" -p "$exe")
  imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers")
  echo "$imports"
  foreign=$(grep -viE '^(kernel32|user32|gdi32|msvcrt)\.dll$' <<<"$imports" || true)
  if [[ -n "$foreign" ]]; then
    echo "Velkor.exe imports more than system DLLs: $foreign" >&2
    exit 1
  fi
  grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || {
    echo "Velkor.exe is not a GUI-subsystem program" >&2
    exit 1
  }
  grep -q "file format $3\$" <<<"$headers" || {
    echo "Velkor.exe is not a $3 program: $(grep 'file format' <<<"$headers")" >&2
    exit 1
  }
}

test_build() {  # WIDTH PRESET TREE TRIPLE FORMAT
  local width=$1 preset=$2 tree=$3 phase_started=$SECONDS
  echo "== $width-bit Windows: cross build (MinGW-w64, preset $preset) into $tree"
  cmake --preset "$preset" -DVELKOR_SERIAL_WINEPREFIX="$serial_prefix"
  cmake --build --preset "$preset" -j"$jobs"
  wait_for_prefixes

  echo "== $width-bit Windows: Velkor.exe"
  check_program "$tree" "$4" "$5"

  echo "== $width-bit Windows: unit and Windows suites under Wine"
  # A persistent server keeps each test's start short. The first process
  # starts Wine's background services, which would inherit and hold open
  # whatever output CTest gives them, so it is started here with none.
  WINEPREFIX=$unit_prefix wineserver -p
  WINEPREFIX=$unit_prefix "${wine[@]}" cmd /c exit </dev/null >/dev/null 2>&1
  (
    unset DISPLAY
    WINEPREFIX=$unit_prefix ctest --preset "$preset" -L '^(unit|windows)$' -j"$jobs"
  )
  WINEPREFIX=$unit_prefix wineserver -k 2>/dev/null || true

  # The cases name their own prefix; this one serves any listing of a test
  # program's cases that CTest finds out of date.
  echo "== $width-bit Windows: end-to-end, Velkor.exe under Wine on Xvfb"
  WINEPREFIX=$unit_prefix ctest --preset "$preset" -L '^e2e-windows$'
  echo "Screenshots: $tree/tests/windows/e2e/*/box.png"

  echo "== $width-bit Windows: the zip and the Windows Installer package"
  WINEPREFIX=$unit_prefix ctest --preset "$preset" -L '^install$'
  echo "== $width-bit Windows done in $((SECONDS - phase_started)) s"
}

for width in "${widths[@]}"; do
  if [[ $width == 64 ]]; then
    test_build 64 windows64 build/windows x86_64-w64-mingw32 pei-x86-64
  else
    test_build 32 windows32 build/windows32 i686-w64-mingw32 pei-i386
  fi
done
echo "== Windows flow done in $((SECONDS - started)) s"
