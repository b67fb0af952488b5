#!/usr/bin/python3
"""startup_instructions: how many instructions velkor executes on a desktop,
counted by callgrind, which the load of other work does not disturb: over a
whole run (start, box, dismissal, end), and within the display's measurement
alone (Platform::DesktopContext). Programs given together alternate, run
after run, on one desktop, so that they are weighed beside each other.

  startup_instructions.py [--runs N] DESKTOP PROGRAM...

DESKTOP is one of:
  x11            Xvfb, 1920 x 1080, no Wayland socket anywhere
  sway           headless sway, two outputs
  sway-stranger  the same, and a stand-in owning mutter's name on the bus
  gnome-xwayland an X11 client of mutter's Xwayland, two monitors at 1.25,
                 the primary second, WAYLAND_DISPLAY named

Prints, for each program, the median and the range of both counts. Run it
with Debian's /usr/bin/python3 (pyatspi) as root; PROGRAM is best a Release
build (the bench preset), whose symbols callgrind still names.
"""

import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from desktops import FakeDisplayConfig, Mutter, Sway, Xvfb  # noqa: E402
from harness import (Failure, case_environment, check, open_session_bus,  # noqa: E402
                     scratch, show_once)

MEASUREMENT = "Platform::DesktopContext*"


def start_desktop(kind, work, env, cleanups):
    if kind == "x11":
        desktop = Xvfb(work, env)
    elif kind.startswith("sway"):
        desktop = Sway(work, env, outputs=2, lines=[
            "output HEADLESS-1 mode --custom 2560x1440 position 0 0",
            "output HEADLESS-2 mode --custom 1600x1200 position 2560 0"])
        if kind == "sway-stranger":
            cleanups.append(FakeDisplayConfig(work, env, mode="second").close)
    else:
        desktop = Mutter(work, env, sizes=["1920x1080", "2560x1600"], xwayland=True,
                         layout=[(1.25, 0, False), (1.25, 0, True)])
    cleanups.append(desktop.close)
    client = desktop.client_env()
    if kind == "gnome-xwayland":
        client["GDK_BACKEND"] = "x11"
    return client


def instructions(path):
    with open(path) as f:
        for line in f:
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1])
    raise Failure(f"no count in {path}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("desktop", choices=["x11", "sway", "sway-stranger", "gnome-xwayland"])
    parser.add_argument("programs", nargs="+")
    options = parser.parse_args()
    counts = {program: {"whole": [], "measurement": []} for program in options.programs}
    with scratch("velkor-instructions-") as (work, cleanups):
        env = case_environment(work)
        open_session_bus(work, env, cleanups)
        env.update(start_desktop(options.desktop, work, env, cleanups))
        # The first GTK client of an X server probes GL and caches the answer.
        show_once([options.programs[0]], env, work, cleanups, seconds=60)
        for run in range(options.runs):
            for number, program in enumerate(options.programs):
                for kind, only in (("whole", []),
                                   ("measurement", [f"--toggle-collect={MEASUREMENT}"])):
                    out = os.path.join(work, f"callgrind-{number}-{kind}-{run}")
                    _, _, code, _, _ = show_once(
                        ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *only,
                         os.path.abspath(program)], env, work, cleanups, seconds=120)
                    check(code == 0, f"{program} ended with {code} under callgrind")
                    counts[program][kind].append(instructions(out))
    for program, kinds in counts.items():
        whole, measured = kinds["whole"], kinds["measurement"]
        print(f"{program}: whole run {statistics.median(whole) / 1e6:.2f}M "
              f"({min(whole) / 1e6:.2f}-{max(whole) / 1e6:.2f}M), "
              f"measurement {statistics.median(measured) / 1e3:.1f}k "
              f"({min(measured) / 1e3:.1f}-{max(measured) / 1e3:.1f}k), "
              f"{len(whole)} runs")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        sys.exit(f"startup_instructions: {failure}")
