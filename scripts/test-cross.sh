#!/usr/bin/env bash
# Velkor for Linux on other processors, cross-built with Debian's compilers
# into build/ARCH with the toolchain files of platform/linux:
#   arm64, armhf  the program against the multiarch GTK: the unit suite, the
#                 end-to-end cases on Xvfb, and the .deb (linted, its program
#                 run unpacked), all under qemu
#   i386          the core and its unit suite, run natively, the check
#                 against the x87 unit included
#   s390x         the core and its unit suite under qemu, big-endian
# Every architecture is built and tested; the exit code is non-zero when any
# of them failed. Called by scripts/test.sh; runs on its own as well.
#
#   scripts/test-cross.sh [ARCH...]      all four when none is named
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
architectures=("$@")
((${#architectures[@]} > 0)) || architectures=(arm64 armhf i386 s390x)

scripts/install-packages.sh build run tests packaging cross

# Each architecture is the preset of its name (CMakePresets.json): its
# toolchain file, and the core alone where no GTK of it is installed.
build() {
  local arch=$1
  cmake --preset "$arch" && cmake --build --preset "$arch" -j"$jobs"
}

# The checks of one architecture, after its build.
test_architecture() {
  local arch=$1
  local tests=(--preset "$arch")
  ctest "${tests[@]}" -L unit -j"$jobs" | tee "build/$arch/unit.log"
  ((PIPESTATUS[0] == 0)) || return 1
  case $arch in
    i386)
      # The check against the x87 unit must have passed here, not skipped.
      if ! grep -qE 'X87Check\..* Passed' "build/$arch/unit.log" ||
        grep -qE 'X87Check\..*(Skipped|Not Run)' "build/$arch/unit.log"; then
        echo "the check against the x87 unit did not run on i386"
        return 1
      fi
      ;;
    arm64 | armhf)
      # The cases on Xvfb, side by side: each has its own X server and
      # session bus. The compositors' cases pass under qemu too, but take
      # longer than this suite may.
      ctest "${tests[@]}" -L e2e -LE wayland -j"$jobs" || return
      ctest "${tests[@]}" -L '^install$'
      ;;
  esac
}

failed=()
started=$SECONDS
for arch in "${architectures[@]}"; do
  case $arch in
    arm64 | armhf | i386 | s390x) ;;
    *) echo "test-cross.sh: no architecture $arch" >&2; exit 2 ;;
  esac
  echo "== Linux on $arch"
  phase_started=$SECONDS
  status=0
  { build "$arch" && test_architecture "$arch"; } || status=$?
  echo "-- $arch: $([[ $status == 0 ]] && echo passed || echo FAILED) in $((SECONDS - phase_started)) s"
  [[ $status == 0 ]] || failed+=("$arch")
done

echo "== Other processors: $((SECONDS - started)) s"
if ((${#failed[@]} > 0)); then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
