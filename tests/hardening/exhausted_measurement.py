#!/usr/bin/python3
"""Every allocation of the real display measurement failed in turn.

Each case starts a display server of its own (headless sway or KWin, mutter
with its Xwayland, or Xvfb) and a session bus, and runs velkor_exhausted, the
real program with the counting allocator. A first run counts the allocations
from the start of the program to the end of the display measurement, the
toolkit's start included. Then one run for each of them fails that
allocation alone, as an exhausted heap would: the run must write the fault
report to stderr, show it in its box, read through the accessibility tree
(the width query gave 0, so the ratio divides by zero), and exit with code 1
once it is dismissed.

    exhausted_measurement.py --velkor PATH_OF_velkor_exhausted CASE
    exhausted_measurement.py --list
Exit codes: 0 passed, 1 failed, 77 skipped (the reason is printed).
"""

import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from desktops import FakeDisplayConfig, KWin, Mutter, Sway, Xvfb  # noqa: E402
from harness import (REPORT_TITLE, Failure, Skipped, case_environment, check,  # noqa: E402
                     dismiss, ended_with_report, fault_report, log, open_session_bus,
                     read_box, run_harness, scratch, start_velkor, stop, wait_for_box)

FAULT = ("DivisionByZeroFault", "Floating point division by zero", "velkor_exhausted")


def on_sway(work, env, cleanups):
    """Two outputs, named through xdg-output; a stand-in for mutter's
    DisplayConfig, never asked on sway, would name the second primary."""
    sway = Sway(work, env, outputs=2, lines=[
        "output HEADLESS-1 mode --custom 2560x1440 position 0 0",
        "output HEADLESS-2 mode --custom 1600x1200 position 2560 0"])
    cleanups.append(sway.close)
    cleanups.append(FakeDisplayConfig(work, env, mode="second").close)
    return sway.client_env(), (2560, 1440)


def on_kwin(work, env, cleanups):
    """Two outputs, the primary first in Plasma's output order."""
    kwin = KWin(work, env, options=["--width", "1280", "--height", "800", "--scale", "1.5",
                                    "--output-count", "2"])
    cleanups.append(kwin.close)
    return kwin.client_env(), (1920, 1200)


def on_mutter_xwayland(work, env, cleanups):
    """An X11 client of mutter's Xwayland, measured over a Wayland
    connection of its own, mutter's primary asked over the bus."""
    mutter = Mutter(work, env, sizes=["1920x1080", "2560x1600"], xwayland=True)
    cleanups.append(mutter.close)
    return dict(mutter.client_env(), GDK_BACKEND="x11"), (2560, 1600)


def on_xvfb(work, env, cleanups):
    """Plain X11: RandR's primary of two monitors."""
    xvfb = Xvfb(work, env, size=(3285, 1080),
                monitors=[["left", "1920/508x1080/286+0+0", "none"],
                          ["*right", "1365/361x819/217+1920+0", "screen"]])
    cleanups.append(xvfb.close)
    return xvfb.client_env(), (1365, 819)


# Each case: the program its server needs, and how to start it.
CASES = {
    "sway": ("sway", on_sway),
    "kwin": ("kwin_wayland", on_kwin),
    "mutter_xwayland": ("mutter", on_mutter_xwayland),
    "xvfb": ("Xvfb", on_xvfb),
}


def count(program, env):
    """(allocations before the measurement, up to its end, width, height)."""
    result = subprocess.run([program], env=dict(env, VELKOR_COUNT_ALLOCATIONS="1"),
                            capture_output=True, text=True, timeout=60)
    check(result.returncode == 0 and result.stderr == "",
          f"the counting run ended with {result.returncode}: {result.stderr!r}")
    return tuple(int(field) for field in result.stdout.split())


def fail_one(program, env, work, n):
    process, stdout_path, stderr_path = start_velkor(
        [program], dict(env, VELKOR_FAIL_ALLOCATION=str(n)), work)
    try:
        shown = read_box(wait_for_box(process, REPORT_TITLE))
        texts = shown["texts"]
        check(texts and re.fullmatch(fault_report(*FAULT, newline="\r\n"), texts[-1]),
              f"the box shows {texts!r}")
        dismiss(shown, "ok")
        ended_with_report(process, stdout_path, stderr_path, fault_report(*FAULT))
    finally:
        stop(process)


def run_case(name, tool, start, program):
    with scratch("velkor-exhausted-") as (work, cleanups):
        env = case_environment(work)
        # Listening at the runtime folder's socket, where a client finds it
        # without DBUS_SESSION_BUS_ADDRESS: the program then forms that path
        # itself, while the toolkit starts and when it asks mutter.
        open_session_bus(work, env, cleanups, f"unix:path={env['XDG_RUNTIME_DIR']}/bus")
        if shutil.which(tool) is None:
            raise Skipped(f"{tool} is not installed")
        try:
            client_env, size = start(work, env, cleanups)
        except Skipped as reason:
            raise Failure(f"{tool} is installed but did not start: {reason}")
        del env["DBUS_SESSION_BUS_ADDRESS"]
        env.update(client_env)

        # The first GTK client on a new X server probes GL, and the libraries
        # it loads allocate thousands of times; later clients do not. The
        # count must be that of every run that follows.
        counted = [count(program, env) for _ in range(2)]
        if counted[0] != counted[1]:
            counted = [counted[1], count(program, env)]
        check(counted[0] == counted[1], f"the counts differ from run to run: {counted}")
        before, after, width, height = counted[0]
        check((width, height) == size, f"measured {width} x {height}, expected {size}")
        for n in range(before + 1, after + 1):
            try:
                fail_one(program, env, work, n)
            except Failure as failure:
                raise Failure(f"allocation {n} of {after} failed: {failure}")
        log(f"[ measured ] {after - before} allocations up to the end of the measurement, "
            f"each failed in turn: the fault report every time")


def run(options):
    if os.geteuid() != 0:
        raise Skipped("the compositors are started as root or, for sway, as nobody")
    run_case(options.case, *CASES[options.case], options.velkor)


if __name__ == "__main__":
    run_harness(__doc__, CASES, run, titles=False)  # only the fault report's box
