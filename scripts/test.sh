#!/usr/bin/env bash
# Builds Velkor and runs every test suite, installing what it needs first.
# Each build is a preset of CMakePresets.json, in build/PRESET.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
started=$SECONDS

scripts/install-packages.sh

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

echo "== Windows builds under Wine"
scripts/test-windows.sh

echo "== Linux on other processors"
scripts/test-cross.sh

echo "== Reproducible release files"
scripts/test-reproducible.sh

echo "== Every suite passed in $((SECONDS - started)) s"
