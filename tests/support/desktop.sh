# shellcheck shell=bash
# A desktop of desktops.py for a script, sourced:
#   source tests/support/desktop.sh
#   desktop_start KIND [OPTION...]   e.g. desktop_start xvfb --size 1366x768
# returns once it is ready, with what a client needs of it exported
# (DISPLAY, WAYLAND_DISPLAY, SWAYSOCK); desktop_stop ends every desktop
# started so, and each also ends with the script.

desktop_pids=()

desktop_start() {
  local fd ready
  exec {fd}< <(exec /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/desktops.py" "$@")
  desktop_pids+=("$!")
  IFS= read -r -u "$fd" ready || true
  exec {fd}<&-
  [[ -n $ready ]] || return 1
  eval "export $ready"
}

desktop_stop() {
  local pid
  for pid in "${desktop_pids[@]}"; do
    kill "$pid" 2>/dev/null || continue
    # Its clean-up stops the server; wait for that, not for ever.
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  done
  desktop_pids=()
}
