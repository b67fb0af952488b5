#!/usr/bin/env bash
# Hardening: the unit and hardening suites built with Clang under
# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer; the fuzz
# targets for a bounded time each; the real program, built plainly, in a
# hostile environment and under memcheck. Every phase runs; the exit code is
# non-zero when any of them failed.
#
#   scripts/test-hardening.sh            # fuzzers 20 s each
#   VELKOR_FUZZ_SECONDS=600 scripts/test-hardening.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${VELKOR_FUZZ_SECONDS:-20}

scripts/install-packages.sh

failed=()
started=$SECONDS
phase_started=$SECONDS

begin() {
  echo "== $1"
  phase_started=$SECONDS
}

end() {
  local name=$1 status=$2
  echo "-- $name: $([[ $status == 0 ]] && echo passed || echo FAILED) in $((SECONDS - phase_started)) s"
  [[ $status == 0 ]] || failed+=("$name")
}

sanitized() {
  # The sanitizer options are the test preset's: findings end the process,
  # and the unit suite also checks the order of static initialisation and
  # the use of stack memory after its function returned.
  cmake --preset asan &&
    cmake --build --preset asan -j"$jobs" &&
    ctest --preset asan -j"$jobs"
}

fuzzed() {
  # The libraries carry the coverage the fuzzer steers by; only the fuzz
  # targets link libFuzzer itself.
  cmake --preset fuzz -DVELKOR_FUZZ_SECONDS="$fuzz_seconds" &&
    cmake --build --preset fuzz -j"$jobs" &&
    ctest --preset fuzz -j"$jobs"
}

plain() {
  # The tree of scripts/test.sh's GCC build, so that it is built only once.
  cmake --preset gcc &&
    cmake --build --preset gcc -j"$jobs" --target velkor velkor_exhausted hardening_tests &&
    ctest --preset gcc -L '^hardening$' -j"$jobs"
}

begin "Sanitizer build (Clang; address, undefined, leak): unit and hardening tests"
# Called in a condition, a function runs without errexit: each chains its
# steps with && so that a failed step ends it with that step's status.
status=0; sanitized || status=$?; end "sanitizers" $status

begin "Fuzzing (libFuzzer with address and undefined): ${fuzz_seconds} s each"
status=0; fuzzed || status=$?; end "fuzzing" $status

begin "Plain build: the real program in a hostile environment and under memcheck"
status=0; plain || status=$?; end "real program" $status

echo "== Hardening took $((SECONDS - started)) s"
if ((${#failed[@]} > 0)); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
