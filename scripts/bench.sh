#!/usr/bin/env bash
# Measures Velkor: the core computation (Google Benchmark), then the time to
# the box on X11 (one Xvfb) and on Wayland (one headless sway), side by side
# with zenity showing the same text and with bare_dialog, a plain GTK message
# dialog of our own: the toolkit's own cost of a box.
#
#   scripts/bench.sh [RUNS]     RUNS runs of each program on each display
#                               (default 20, at least 10)
#
# The programs alternate within one run, in a rotating order, so that the
# machine's other load falls on all of them alike. Nothing here passes or
# fails on a speed: it prints figures.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
if ((runs < 10)); then
  echo "bench.sh: at least 10 runs of each, for a median worth quoting" >&2
  exit 2
fi

scripts/install-packages.sh build run tests
build=build/bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)" --target velkor core_bench box_timer bare_dialog >/dev/null
velkor=$PWD/$build/platform/linux/velkor
timer=$PWD/$build/bench/box_timer
bare=$PWD/$build/bench/bare_dialog
sway_timer=$PWD/bench/sway_timer.py
# The title velkor's box has, as the build writes it out; the others get it too.
title=$(sed -n 's/^english=//p' "$build/box-titles.txt")
[[ -n $title ]] || { echo "bench.sh: no English title in $build/box-titles.txt" >&2; exit 1; }

echo "== Machine"
echo "processors: $(nproc); $(grep -m1 '^model name' /proc/cpuinfo | sed 's/.*: //')"
echo "load average (1, 5, 15 min) at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== Core computation"
# The fastest of five repetitions: the least disturbed by other load.
"$build/bench/core_bench" --benchmark_repetitions=5 | grep -v -E '_(mean|median|stddev|cv) '

echo "== Time to the box: velkor, bare_dialog and zenity, $runs runs each on X11 and on sway, interleaved"
work=$(mktemp -d /tmp/velkor-bench.XXXXXX)
pids=()
# shellcheck source=SCRIPTDIR/../tests/support/desktop.sh
source tests/support/desktop.sh
cleanup() {
  desktop_stop
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# One X server for every X11 run, and one sway for every Wayland run.
desktop_start xvfb --size 1920x1080
x_display=$DISPLAY
desktop_start sway --output 'output HEADLESS-1 mode --custom 1920x1080'
sway_socket=$WAYLAND_DISPLAY sway_ipc=$SWAYSOCK
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK

# A session bus of their own, as on a desktop: every program then finds the
# accessibility bus, which the bus starts on first demand. Its HOME is the
# runs' own, since the accessibility bus puts its socket there.
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
  dbus-daemon --session --nofork --nopidfile --print-address=1 >"$work/bus" 2>"$work/dbus.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/bus" ]] && break; sleep 0.1; done
bus=$(head -n1 "$work/bus")
[[ -n "$bus" ]] || { echo "the session bus did not start" >&2; exit 1; }

text=$'1,920 × 1,080 = 1.78:1.\n\nThe most common representations of this aspect ratio are: 16:9, 32:18.'
run_one() {  # DISPLAY NAME -> appends one timer line to $work/DISPLAY-NAME
  local display=$1 name=$2 command timer_command
  case $name in
    velkor) command=("$velkor") ;;
    bare) command=("$bare" "$title" "$text") ;;
    zenity) command=(zenity --info --title="$title" --text="$text") ;;
  esac
  if [[ $display == x11 ]]; then
    timer_command=(env DISPLAY="$x_display" "$timer" --title "$title" --timeout 60)
  else
    # zenity --info ends with 1 when its window is closed rather than answered.
    timer_command=(env WAYLAND_DISPLAY="$sway_socket" /usr/bin/python3 "$sway_timer"
                   --ipc "$sway_ipc" --title "$title" --timeout 60
                   --status "$([[ $name == zenity ]] && echo 1 || echo 0)")
  fi
  env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
    LANG=en_US.UTF-8 DBUS_SESSION_BUS_ADDRESS="$bus" \
    "${timer_command[@]}" -- "${command[@]}" >>"$work/$display-$name"
}

programs=(velkor bare zenity)
# One run of each first, not counted: it fills the file cache, starts the
# accessibility bus and lets the first GTK client on the X server probe GL.
for display in x11 sway; do
  for name in "${programs[@]}"; do run_one "$display" "$name"; : >"$work/$display-$name"; done
done
for i in $(seq "$runs"); do
  for display in x11 sway; do
    for k in 0 1 2; do run_one "$display" "${programs[(i + k) % 3]}"; done
  done
done

echo "load average (1, 5, 15 min) at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$work" <<'EOF'
import re, statistics, sys

work = sys.argv[1]
def load(path):
    return [dict(re.findall(r'(\w+)=("[^"]*"|\S+)', line)) for line in open(path)]

names = {"velkor": "velkor", "bare": "bare_dialog", "zenity": "zenity"}
for display, heading in (("x11", "X11 (Xvfb): until the box is mapped"),
                         ("sway", "Wayland (headless sway): until sway reports the new window")):
    rows = {name: load(f"{work}/{display}-{name}") for name in names}
    print(f"-- {heading}; {len(rows['velkor'])} runs each")
    for name, runs in rows.items():
        retried = sum(int(r["retries"]) > 0 for r in runs)
        if retried:
            print(f"note: {retried} {name} runs needed the key pressed again; their exit times include the wait")
    print(f"{'median [quartiles]':<26}" + "".join(f"{label:>24}" for label in names.values()) +
          f"{'velkor/zenity':>15}{'velkor/bare':>13}")
    exit_label = "to exit after key (ms)" if display == "x11" else "to exit after close (ms)"
    for label, key in (("to map (ms)", "map_ms"), (exit_label, "exit_ms"),
                       ("whole run (ms)", "total_ms"), ("processor time (ms)", "cpu_ms"),
                       ("peak memory (MiB)", "maxrss_kb")):
        cells, medians = "", {}
        for name, runs in rows.items():
            values = [float(r[key]) / (1024 if key == "maxrss_kb" else 1) for r in runs]
            q1, _, q3 = statistics.quantiles(values, n=4)
            medians[name] = statistics.median(values)
            cells += f"{medians[name]:.1f} [{q1:.1f}-{q3:.1f}]".rjust(24)
        print(f"{label:<26}{cells}{medians['velkor'] / medians['zenity']:>15.2f}"
              f"{medians['velkor'] / medians['bare']:>13.2f}")
EOF
