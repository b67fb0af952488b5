#!/usr/bin/env bash
# Builds velkor and runs it. On a reachable X or Wayland display it shows its
# box there and waits for you to close it. Without one it runs on a virtual
# 1920x1080 screen, saves a screenshot of the box, says what the box says,
# dismisses it as the tests do (its OK button, through the accessibility
# tree) and reports the exit code.
#
#   scripts/run.sh [velkor arguments, e.g. /SWEDISH]
#
# Run from the repository root; installs missing Debian packages (as root).
set -euo pipefail

cd "$(dirname "$0")/.."
build_dir=build/release/native

scripts/install-packages.sh build run

# The build the release files are made from (CMakePresets.json).
cmake --preset release >/dev/null
cmake --build --preset release --target velkor -j "$(nproc)" >/dev/null
velkor=$build_dir/platform/linux/velkor

wayland_reachable() {
  [[ -n ${WAYLAND_DISPLAY:-} ]] || return 1
  local socket=$WAYLAND_DISPLAY
  [[ $socket == /* ]] || socket=${XDG_RUNTIME_DIR:-/nonexistent}/$socket
  [[ -S $socket ]]
}

x_reachable() {
  [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1
}

if wayland_reachable || x_reachable; then
  status=0
  "$velkor" "$@" || status=$?
  echo "velkor exited with code $status"
  exit "$status"
fi

echo "No reachable display: running on a virtual 1920x1080 screen"
unset WAYLAND_DISPLAY
# shellcheck source=SCRIPTDIR/../tests/support/desktop.sh
source tests/support/desktop.sh
trap desktop_stop EXIT
desktop_start xvfb --size 1920x1080 || exit 2

screenshot="$PWD/$build_dir/velkor-screenshot.png"
status=0
/usr/bin/python3 tests/support/harness.py show --screenshot "$screenshot" -- "$velkor" "$@" ||
  status=$?
if ((status == 2)); then
  echo "velkor's box could not be shown and dismissed"
  exit 2
fi
echo "Screenshot: $screenshot"
echo "velkor exited with code $status"
exit "$status"
