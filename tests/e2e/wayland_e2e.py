#!/usr/bin/python3
"""End-to-end runs of the velkor binary on real Wayland compositors, headless.

Each case starts its own compositor (sway, mutter, KWin or weston) and its
own session bus, runs velkor there as a Wayland client, reads what the box
shows through the accessibility tree, dismisses it (through its OK button's
accessible action, or by the compositor closing it) and checks the exit code
and that nothing was printed. mutter's cases take the expected size from
mutter's own DisplayConfig. On sway and weston a stand-in for it owns its
name on the bus: velkor must never ask it, and take the first output. A
sway without outputs drops velkor as its fault report's box maps: the report
must be on stderr all the same.

Run by Debian's /usr/bin/python3, which has pyatspi and Gio, with the box
titles of a build tree:
    VELKOR_TITLES=BUILD/box-titles.txt \\
        wayland_e2e.py --velkor PATH [--emulator COMMAND] CASE
    wayland_e2e.py --list
Exit codes: 0 passed, 1 failed, 77 skipped (the reason is printed).
"""

import os
import re
import sys
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from desktops import KWin, FakeDisplayConfig, Mutter, Sway, Weston  # noqa: E402
from harness import (EN_SENTENCE, EN_TITLE, Skipped, case_environment, check,  # noqa: E402
                     dismiss, ended, ended_quietly, ended_with_report, fault_report,
                     held_open, log, open_session_bus, report, run_harness, scratch,
                     shown_report, start_velkor)

# What the box says for each size in device pixels; every text here was
# read from the X11 build on an X screen of that size.
TEXTS = {
    (1600, 1200): report("1,600 × 1,200 = 1.33:1.", EN_SENTENCE,
                         "4:3, 8:6, 12:9, 16:12, 20:15, 24:18, 28:21, 32:24"),
    (2560, 1440): report("2,560 × 1,440 = 1.78:1.", EN_SENTENCE, "16:9, 32:18"),
    (3840, 2160): report("3,840 × 2,160 = 1.78:1.", EN_SENTENCE, "16:9, 32:18"),
    (2560, 1600): report("2,560 × 1,600 = 1.60:1.", EN_SENTENCE, "8:5, 16:10, 24:15, 32:20"),
    (3200, 2000): report("3,200 × 2,000 = 1.60:1.", EN_SENTENCE, "8:5, 16:10, 24:15, 32:20"),
    (4320, 2700): report("4,320 × 2,700 = 1.60:1.", EN_SENTENCE, "8:5, 16:10, 24:15, 32:20"),
    (2160, 3840): report("2,160 × 3,840 = 0.56:1.", EN_SENTENCE, "9:16, 18:32, 27:48"),
    (1080, 1920): report("1,080 × 1,920 = 0.56:1.", EN_SENTENCE, "9:16, 18:32, 27:48"),
    (1600, 2560): report("1,600 × 2,560 = 0.63:1.", EN_SENTENCE,
                         "5:8, 10:16, 15:24, 20:32, 25:40, 30:48"),
}


# Headless weston has no seat, and GTK says so on stderr, line after line.
SEATLESS = r"(\n|\(velkor:\d+\): Gdk-CRITICAL \*\*: [\d:.]+: gdk_(seat|device)_\w+: .*\n)*"


@dataclass
class Case:
    compositor: str  # "sway", "mutter", "kwin" or "weston"
    # sway: output lines of its configuration; mutter: --virtual-monitor
    # sizes; kwin: its --virtual options; weston: its size.
    setup: list = field(default_factory=list)
    # The size velkor must show; for mutter it is taken from the compositor.
    size: tuple = None
    # mutter only: per monitor, in mutter's order, (scale, transform,
    # primary), applied left to right; None keeps mutter's own layout, whose
    # primary must not be the monitor it lists first.
    layout: list = None
    dismiss: str = "ok"  # "ok" (OK's accessible action) or "compositor"
    # sway only: how many headless outputs, or none enabled.
    outputs: int = 1
    disabled: bool = False
    # A stand-in for mutter's DisplayConfig on the bus, which must never be
    # asked: "second" would name the second output primary, "silent" would
    # never answer, "strange" would answer in a shape of its own.
    display_config: str = ""


def sway(line, size, dismiss="ok"):
    return Case("sway", [line], size, dismiss=dismiss)


TWO_OUTPUTS = ["output HEADLESS-1 mode --custom 2560x1440 position 0 0",
               "output HEADLESS-2 mode --custom 1600x1200 position 2560 0"]

CASES = {
    "sway_scale_1_5": sway("output HEADLESS-1 mode --custom 3840x2160 scale 1.5", (3840, 2160)),
    "sway_scale_1_25": sway("output HEADLESS-1 mode --custom 2560x1600 scale 1.25", (2560, 1600),
                            dismiss="compositor"),
    "sway_scale_2": sway("output HEADLESS-1 mode --custom 2560x1440 scale 2", (2560, 1440)),
    "sway_scale_1": sway("output HEADLESS-1 mode --custom 1600x1200 scale 1", (1600, 1200),
                         dismiss="compositor"),
    "sway_transform_90_scale_1_5": sway(
        "output HEADLESS-1 mode --custom 3840x2160 scale 1.5 transform 90", (2160, 3840)),
    "sway_transform_270": sway("output HEADLESS-1 mode --custom 2560x1600 transform 270",
                               (1600, 2560)),
    "sway_transform_flipped_90_scale_1_25": sway(
        "output HEADLESS-1 mode --custom 2560x1600 scale 1.25 transform flipped-90",
        (1600, 2560), dismiss="compositor"),
    # Two outputs, named through xdg-output (sway 1.7 has no wl_output 4).
    "sway_two_outputs_first": Case(
        "sway", TWO_OUTPUTS, (2560, 1440), outputs=2),
    # Whoever owns mutter's name on the bus (a GNOME session of the same
    # user, elsewhere), sway's primary is its first output.
    "sway_display_config_stranger": Case(
        "sway", TWO_OUTPUTS, (2560, 1440), outputs=2, display_config="second"),
    "sway_display_config_silent": Case(
        "sway", TWO_OUTPUTS, (2560, 1440), outputs=2, display_config="silent"),
    "sway_display_config_strange": Case(
        "sway", TWO_OUTPUTS, (2560, 1440), outputs=2, display_config="strange"),
    "weston_display_config_stranger": Case(
        "weston", [1600, 1200], (1600, 1200), display_config="second"),
    # Nothing to measure, and the box dropped with its client.
    "sway_without_outputs_report_on_stderr": Case("sway", disabled=True),
    # GNOME's primary, as mutter names it over the bus, whatever comes first.
    "mutter_primary_not_first": Case("mutter", ["1920x1080", "2560x1440"]),
    # The primary moved to the first monitor, turned a quarter.
    "mutter_primary_applied_rotated": Case(
        "mutter", ["1920x1080", "2560x1440"], layout=[(1.0, 1, True), (1.0, 0, False)]),
    # GDK would say 2048 x 1280 at scale 2.
    "mutter_fractional_scale": Case("mutter", ["2560x1600"], layout=[(1.25, 0, True)]),
    # Measured on KWin 5.27: GDK says 2880 x 1800 at scale 2.
    "kwin_scale_1_5": Case(
        "kwin", ["--width", "2880", "--height", "1800", "--scale", "1.5"], (4320, 2700)),
    "kwin_two_outputs_scale_1_25": Case(
        "kwin", ["--width", "2560", "--height", "1600", "--scale", "1.25", "--output-count", "2"],
        (3200, 2000)),
}


# --- One case ----------------------------------------------------------------

def run_case(name, case, command):
    with scratch(f"velkor-wayland-{name}-") as (work, cleanups):
        env = case_environment(work)
        open_session_bus(work, env, cleanups)
        if case.compositor == "sway":
            compositor = Sway(work, env, lines=case.setup, outputs=case.outputs,
                              disabled=case.disabled)
        elif case.compositor == "mutter":
            compositor = Mutter(work, env, sizes=case.setup, layout=case.layout)
        elif case.compositor == "weston":
            compositor = Weston(work, env, size=tuple(case.setup))
        else:
            compositor = KWin(work, env, options=case.setup)
        cleanups.append(compositor.close)
        stand_in = None
        if case.display_config:
            stand_in = FakeDisplayConfig(work, env, mode=case.display_config)
            cleanups.append(stand_in.close)

        # velkor's own runtime folder stays empty; the socket is named in full.
        env.update(compositor.client_env())
        if case.disabled:
            process, stdout_path, stderr_path = start_velkor(command, env, work, cleanups)
            ended_with_report(process, stdout_path, stderr_path,
                              fault_report("InvalidOperationFault",
                                           "Invalid floating point operation"),
                              then=".*", after="it started")
            return

        expected_size = case.size
        if case.compositor == "mutter":
            connector, expected_size = compositor.primary()
            first = compositor.state()[1][0][0][0]
            check(case.layout is not None or connector != first,
                  f"mutter's primary {connector} is its first monitor")
            log(f"mutter's primary: {connector}, {expected_size[0]} x {expected_size[1]}")
        check(expected_size in TEXTS, f"no text known for {expected_size}")
        process, stdout_path, stderr_path = start_velkor(command, env, work, cleanups)

        # None of these compositors draws the title bar; the box draws its own.
        shown = shown_report(process, EN_TITLE, [EN_TITLE, TEXTS[expected_size]])
        log(f"the box shows {shown['texts'][-1].splitlines()[0]!r}")
        held_open(process)
        dismiss(shown, case.dismiss, process, desktop=compositor)
        if case.compositor == "weston":
            code, stdout, stderr = ended(process, stdout_path, stderr_path)
            check(stdout == "" and re.fullmatch(SEATLESS, stderr) is not None,
                  f"velkor wrote more than the toolkit's lack of a seat: {stdout!r} {stderr!r}")
            check(code == 0, f"exit code {code}, expected 0")
        else:
            ended_quietly(process, stdout_path, stderr_path, 0)
        if stand_in is not None:
            calls = stand_in.calls()
            check(calls == [], f"the stand-in for mutter was asked: {calls}")


def run(options):
    if os.geteuid() != 0:
        raise Skipped("the compositors are started as root or, for sway, as nobody")
    run_case(options.case, CASES[options.case], options.command)


if __name__ == "__main__":
    run_harness(__doc__, CASES, run)
