#!/usr/bin/python3
"""End-to-end runs of the velkor binary on real Wayland compositors, headless.

Each case starts its own compositor (sway, mutter or KWin) and its own
session bus, runs velkor there as a Wayland client, reads what the box shows
through the accessibility tree, dismisses it (through its OK button's
accessible action, or by the compositor closing it) and checks the exit code
and that nothing was printed. mutter's cases take the expected size from
mutter's own DisplayConfig; on sway a stand-in for it names the primary, or
fails to, to show that a bad bus leaves the first output.

Run by Debian's /usr/bin/python3, which has pyatspi and Gio, with the box
titles of a build tree:
    VELKOR_TITLES=BUILD/box-titles.txt \\
        wayland_e2e.py --velkor PATH [--emulator COMMAND] CASE
    wayland_e2e.py --list
Exit codes: 0 passed, 1 failed, 77 skipped (the reason is printed).
"""

import os
import sys
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from desktops import KWin, FakeDisplayConfig, Mutter, Sway  # noqa: E402
from harness import (EN_SENTENCE, EN_TITLE, Skipped, case_environment, check,  # noqa: E402
                     dismiss, ended_quietly, held_open, log, open_session_bus, report,
                     run_harness, scratch, shown_report, start_velkor)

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


@dataclass
class Case:
    compositor: str  # "sway", "mutter" or "kwin"
    # sway: output lines of its configuration; mutter: --virtual-monitor
    # sizes; kwin: its --virtual options.
    setup: list = field(default_factory=list)
    # The size velkor must show; for mutter it is taken from the compositor.
    size: tuple = None
    # mutter only: per monitor, in mutter's order, (scale, transform,
    # primary), applied left to right; None keeps mutter's own layout, whose
    # primary must not be the monitor it lists first.
    layout: list = None
    dismiss: str = "ok"  # "ok" (OK's accessible action) or "compositor"
    # sway only: how many headless outputs, and a stand-in for mutter's
    # DisplayConfig on the bus: "second" names the second output primary,
    # "silent" never answers, "strange" answers in a shape of its own.
    outputs: int = 1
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
    "sway_two_outputs_named_primary": Case(
        "sway", TWO_OUTPUTS, (1600, 1200), outputs=2, display_config="second"),
    # A bus that does not answer, or answers strangely, leaves the first.
    "sway_display_config_silent": Case(
        "sway", TWO_OUTPUTS, (2560, 1440), outputs=2, display_config="silent"),
    "sway_display_config_strange": Case(
        "sway", TWO_OUTPUTS, (2560, 1440), outputs=2, display_config="strange"),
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
            compositor = Sway(work, env, lines=case.setup, outputs=case.outputs)
        elif case.compositor == "mutter":
            compositor = Mutter(work, env, sizes=case.setup, layout=case.layout)
        else:
            compositor = KWin(work, env, options=case.setup)
        cleanups.append(compositor.close)
        if case.display_config:
            cleanups.append(FakeDisplayConfig(work, env, mode=case.display_config).close)

        expected_size = case.size
        if case.compositor == "mutter":
            connector, expected_size = compositor.primary()
            first = compositor.state()[1][0][0][0]
            check(case.layout is not None or connector != first,
                  f"mutter's primary {connector} is its first monitor")
            log(f"mutter's primary: {connector}, {expected_size[0]} x {expected_size[1]}")
        check(expected_size in TEXTS, f"no text known for {expected_size}")

        # velkor's own runtime folder stays empty; the socket is named in full.
        env.update(compositor.client_env())
        process, stdout_path, stderr_path = start_velkor(command, env, work, cleanups)

        # None of these compositors draws the title bar; the box draws its own.
        shown = shown_report(process, EN_TITLE, [EN_TITLE, TEXTS[expected_size]])
        log(f"the box shows {shown['texts'][-1].splitlines()[0]!r}")
        held_open(process)
        dismiss(shown, case.dismiss, process, desktop=compositor)
        ended_quietly(process, stdout_path, stderr_path, 0)


def run(options):
    if os.geteuid() != 0:
        raise Skipped("the compositors are started as root or, for sway, as nobody")
    run_case(options.case, CASES[options.case], options.command)


if __name__ == "__main__":
    run_harness(__doc__, CASES, run)
