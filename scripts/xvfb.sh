#!/usr/bin/env bash
# A virtual X screen of its own for a run, a benchmark or a test case. Xvfb
# takes the first free display number itself (-displayfd), so that parallel
# users cannot race for one; -noreset keeps what a case sets up (monitors)
# when its last client leaves.
#
# Executed, it becomes the server and writes the display number to FD once
# the screen is ready:
#   xvfb.sh WIDTHxHEIGHT FD [Xvfb options...]
# Sourced, start_xvfb runs it in the background and waits for it:
#   source scripts/xvfb.sh; start_xvfb WIDTHxHEIGHT DIR
#   -> DISPLAY exported, xvfb_pid set, its log in DIR/xvfb.log

start_xvfb() {
  local size=$1 dir=$2
  "${BASH_SOURCE[0]}" "$size" 3 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 150); do
    [[ -s $dir/display ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ ! -s $dir/display ]]; then
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    return 1
  fi
  DISPLAY=":$(head -n 1 "$dir/display")"
  export DISPLAY
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -euo pipefail
  if (($# < 2)); then
    echo "usage: xvfb.sh WIDTHxHEIGHT FD [Xvfb options...]" >&2
    exit 2
  fi
  size=$1 fd=$2
  shift 2
  exec Xvfb -displayfd "$fd" -screen 0 "${size}x24" -nolisten tcp -noreset "$@"
fi
