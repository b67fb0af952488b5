#!/usr/bin/env bash
# Builds Velkor and runs every test suite, installing what it needs first.
# Each build is a preset of CMakePresets.json, in build/PRESET.
#
#   scripts/test.sh            every suite: the test command, and CI's
#   scripts/test.sh --quick    the loop while working: the GCC build's unit
#                              and Linux-layer suites and the end-to-end
#                              cases on Xvfb
#
# Two lanes run side by side: the native builds (GCC, Clang, sanitizers,
# fuzzing, the reproducibility check) on this terminal, and the cross builds
# (Windows under Wine, Linux on other processors under qemu) into
# build/cross-lane.log, shown when they are done. Much of each lane is spent
# waiting on X servers, Wine and emulators, so together they keep both
# processors busy where one after the other would leave one idle.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
started=$SECONDS

case ${1-} in
  "") ;;
  --quick)
    scripts/install-packages.sh build run tests
    cmake --preset gcc
    cmake --build --preset gcc -j"$jobs"
    ctest --preset gcc -L '^unit$' -j"$jobs"
    # By label, so that new cases of the Xvfb harness join by themselves;
    # the compositors' cases are the ones that carry a label of their own.
    ctest --preset gcc -L '^e2e$' -LE '^(wayland|xwayland)$'
    echo "== The quick loop passed in $((SECONDS - started)) s; scripts/test.sh runs every suite"
    exit 0 ;;
  *)
    echo "usage: scripts/test.sh [--quick]" >&2
    exit 2 ;;
esac

scripts/install-packages.sh

cross_lane() {
  echo "== Windows builds under Wine"
  scripts/test-windows.sh
  echo "== Linux on other processors"
  scripts/test-cross.sh
}

mkdir -p build
cross_log=build/cross-lane.log
# In a process group of its own, so that it ends with this script.
set -m
cross_lane >"$cross_log" 2>&1 &
cross_pid=$!
set +m
trap 'kill -- "-$cross_pid" 2>/dev/null || true' EXIT
echo "== Windows and other processors: running beside the native builds, into $cross_log"

echo "== GCC build: unit and end-to-end tests"
cmake --preset gcc
cmake --build --preset gcc -j"$jobs"
ctest --preset gcc -L unit -j"$jobs"
ctest --preset gcc -L '^e2e$'
ctest --preset gcc -L '^install$'

echo "== Clang build on the standard paths (VELKOR_STANDARD_PATHS): unit tests"
cmake --preset clang
cmake --build --preset clang -j"$jobs"
ctest --preset clang -j"$jobs"

echo "== Hardening: sanitizers, fuzzing, the real program in a hostile environment"
scripts/test-hardening.sh

echo "== Reproducible release files"
scripts/test-reproducible.sh

echo "== Native builds passed in $((SECONDS - started)) s; waiting for the cross builds"
status=0
wait "$cross_pid" || status=$?
trap - EXIT
cat "$cross_log"
if ((status != 0)); then
  echo "== The cross builds FAILED (exit code $status; log: $cross_log)" >&2
  exit "$status"
fi
echo "== Every suite passed in $((SECONDS - started)) s"
