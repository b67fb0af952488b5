#!/usr/bin/python3
"""End-to-end runs of the velkor binary on virtual displays.

Each case starts its own display server (Xvfb, or weston nested in it for
the Wayland case) and its own session bus, runs velkor there, finds the box
by its title, reads what it shows through the accessibility tree, saves a
screenshot, dismisses the box (through its OK button's accessible action, or
by the key, click or close a case is about) and checks the exit code and
that nothing was printed.

Run by Debian's /usr/bin/python3, which has pyatspi, with the box titles
of a build tree:
    VELKOR_TITLES=BUILD/box-titles.txt \\
        velkor_e2e.py --velkor PATH [--emulator COMMAND] --out DIR CASE
    velkor_e2e.py --list
Exit codes: 0 passed, 1 failed, 77 skipped (the reason is printed).
"""

import os
import re
import sys
from dataclasses import dataclass, field

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktops import Weston, Xvfb  # noqa: E402
from harness import (EN_SENTENCE, EN_TITLE, NNBSP, SV_SENTENCE, SV_TITLE,  # noqa: E402
                     case_environment, check, dismiss, ended, fault_report, held_open, log,
                     open_session_bus, poll_until, report, run_harness, scratch,
                     screenshot_when_drawn, selectable, shown_report, start_velkor,
                     take_screenshot, window_by_title, xrun)


@dataclass
class Case:
    # Screen size of the virtual display, or None for no display at all.
    screen: tuple = (1920, 1080)
    lang: str = "en_US.UTF-8"
    args: list = field(default_factory=list)
    env: dict = field(default_factory=dict)
    # xrandr --setmonitor argument lists, applied before velkor starts.
    monitors: list = field(default_factory=list)
    xvfb_options: list = field(default_factory=list)
    backend: str = "x11"  # "x11", "wayland" or "none"
    # How the box is dismissed (harness.dismiss): "ok", or the key, click or
    # close the case is about.
    dismiss: str = "ok"
    title: str = EN_TITLE
    text: str = ""
    exit_code: int = 0
    stderr: str = ""  # a regular expression the whole of stderr must match
    # Without a session bus the accessibility tree cannot be read; the box is
    # then found through the window system alone.
    session_bus: bool = True


CASES = {
    # Return, as a person dismisses it.
    "english_1920x1080": Case(
        dismiss="key:Return",
        text=report("1,920 × 1,080 = 1.78:1.", EN_SENTENCE, "16:9, 32:18")),
    "swedish_locale_1280x1024": Case(
        screen=(1280, 1024), lang="sv_SE.UTF-8", dismiss="key:Escape", title=SV_TITLE,
        text=report(f"1{NNBSP}280 × 1{NNBSP}024 = 1,25:1.", SV_SENTENCE,
                    "5:4, 10:8, 15:12, 20:16, 25:20, 30:24")),
    "swedish_switch_english_locale": Case(
        args=["/SWEDISH"], dismiss="click", title=SV_TITLE,
        text=report("1,920 × 1,080 = 1.78:1.", SV_SENTENCE, "16:9, 32:18")),
    "english_switch_swedish_locale": Case(
        screen=(1280, 1024), lang="sv_SE.UTF-8", args=["/english"], dismiss="close",
        text=report(f"1{NNBSP}280 × 1{NNBSP}024 = 1,25:1.", EN_SENTENCE,
                    "5:4, 10:8, 15:12, 20:16, 25:20, 30:24")),
    # Only the monitor bound to the screen's output is a monitor to GDK; it
    # is the primary one, and it is not where the screen begins.
    "primary_of_two_monitors": Case(
        screen=(3200, 1200),
        monitors=[["left", "1600/423x1200/317+0+0", "none"],
                  ["*right", "1600/423x1200/317+1600+0", "screen"]],
        text=report("1,600 × 1,200 = 1.33:1.", EN_SENTENCE,
                    "4:3, 8:6, 12:9, 16:12, 20:15, 24:18, 28:21, 32:24")),
    "scaled_desktop_counts_device_pixels": Case(
        env={"GDK_SCALE": "2"}, dismiss="key:Escape",
        text=report("1,920 × 1,080 = 1.78:1.", EN_SENTENCE, "16:9, 32:18")),
    # Sizes that GDK's scale does not divide: GDK's geometry is in units of
    # its scale, rounded down; RandR's is in device pixels.
    "gdk_scale_3_2560x1440": Case(
        screen=(2560, 1440), env={"GDK_SCALE": "3"},
        text=report("2,560 × 1,440 = 1.78:1.", EN_SENTENCE, "16:9, 32:18")),
    "gdk_scale_2_1365x767": Case(
        screen=(1365, 767), env={"GDK_SCALE": "2"}, dismiss="key:Escape",
        text=report("1,365 × 767 = 1.78:1.", EN_SENTENCE, "")),
    "gdk_scale_2_2561x1441": Case(
        screen=(2561, 1441), env={"GDK_SCALE": "2"}, dismiss="close",
        text=report("2,561 × 1,441 = 1.78:1.", EN_SENTENCE, "")),
    # RandR 1.5's primary monitor, right of a larger one, at an odd size.
    "gdk_scale_2_primary_of_two_monitors": Case(
        screen=(3285, 1080), env={"GDK_SCALE": "2"},
        monitors=[["left", "1920/508x1080/286+0+0", "none"],
                  ["*right", "1365/361x819/217+1920+0", "screen"]],
        text=report("1,365 × 819 = 1.67:1.", EN_SENTENCE,
                    "5:3, 10:6, 15:9, 20:12, 25:15, 30:18")),
    # Without RandR the screen's size stands.
    "without_randr": Case(
        screen=(1280, 800), xvfb_options=["-extension", "RANDR"], dismiss="close",
        text=report("1,280 × 800 = 1.60:1.", EN_SENTENCE, "8:5, 16:10, 24:15, 32:20")),
    # No whole form within the 32 multipliers, and a height below 1,000.
    "no_whole_forms_1366x768": Case(
        screen=(1366, 768), dismiss="close",
        text=report("1,366 × 768 = 1.78:1.", EN_SENTENCE, "")),
    # Without a session bus velkor must neither warn about the missing
    # accessibility bus nor start one of its own.
    "without_session_bus": Case(
        session_bus=False, dismiss="key:Return",
        text=report("1,920 × 1,080 = 1.78:1.", EN_SENTENCE, "16:9, 32:18")),
    # The one seat on Wayland here: Return reaches the box through it.
    "wayland_1920x1080": Case(
        backend="wayland", dismiss="key:Return",
        text=report("1,920 × 1,080 = 1.78:1.", EN_SENTENCE, "16:9, 32:18")),
    # Both queries give 0, so the ratio is 0 / 0. On stderr the report's
    # lines end in LF alone.
    "no_display": Case(
        screen=None, backend="none", exit_code=1,
        stderr=fault_report("InvalidOperationFault", "Invalid floating point operation")),
}


# --- One case ---------------------------------------------------------------

def run_case(name, case, command, out_dir):
    with scratch(f"velkor-e2e-{name}-") as (work, cleanups):
        env = case_environment(work, LANG=case.lang, **case.env)
        if case.session_bus:
            open_session_bus(work, env, cleanups)

        display = None  # the X display the box is seen and driven on
        window = None   # the box's X window, once known
        if case.backend != "none":
            xvfb = Xvfb(work, size=case.screen, options=case.xvfb_options,
                        monitors=case.monitors)
            cleanups.append(xvfb.close)
            display = xvfb.display
        if case.backend == "x11":
            env["DISPLAY"] = display
        elif case.backend == "wayland":
            weston = Weston(work, size=case.screen, nested_in=xvfb)
            cleanups.append(weston.close)
            # Named in weston's runtime folder, as a desktop session names it.
            env.update(XDG_RUNTIME_DIR=weston.runtime_dir,
                       WAYLAND_DISPLAY=os.path.basename(weston.socket), GDK_BACKEND="wayland")

        process, stdout_path, stderr_path = start_velkor([*command, *case.args], env, work,
                                                         cleanups)

        if case.backend != "none":
            show_and_dismiss(name, case, process, display, window, out_dir)

        code, stdout, stderr = ended(process, stdout_path, stderr_path)
        check(stdout == "", f"velkor wrote to stdout: {stdout!r}")
        check(re.fullmatch(case.stderr, stderr, re.DOTALL) is not None,
              f"stderr was {stderr!r}, expected to match {case.stderr!r}")
        check(code == case.exit_code, f"exit code {code}, expected {case.exit_code}")
        if case.backend == "x11" and not case.session_bus:
            # An accessibility bus started for velkor would announce itself here.
            props = xrun(display, "xprop", "-root", "AT_SPI_BUS").stdout
            check("not found" in props or "no such" in props,
                  f"an accessibility bus was started: {props.strip()}")


def show_and_dismiss(name, case, process, display, window, out_dir):
    if case.backend == "x11":
        window = poll_until(f"a window titled {case.title!r}",
                            lambda: window_by_title(display, case.title), 20, process)

    shown = None
    if case.session_bus:
        # On Wayland the box draws its own title bar, with the title in it.
        expected = ([case.title] if case.backend == "wayland" else []) + [case.text]
        shown = shown_report(process, case.title, expected)
        check(selectable(shown["labels"][-1]), "the text cannot be selected")
        check(len(shown["icons"]) == 1, f"{len(shown['icons'])} icons, expected one")

    screenshot = os.path.join(out_dir, f"{name}.png")
    # Where the accessibility tree gives screen positions (X11, unscaled),
    # the icon must be drawn: more than the flat background where it sits.
    if case.backend == "x11" and shown is not None and "GDK_SCALE" not in case.env:
        screenshot_when_drawn(display, screenshot, shown["icons"][0], process)
    else:
        take_screenshot(display, screenshot)
    log(f"screenshot: {screenshot}")
    held_open(process)
    dismiss(shown, case.dismiss, process, display, window)
    if case.backend == "x11":
        poll_until("the window to go", lambda: window_by_title(display, case.title) is None,
                   10)


def run(options):
    os.makedirs(os.path.abspath(options.out), exist_ok=True)
    run_case(options.case, CASES[options.case], options.command, os.path.abspath(options.out))


if __name__ == "__main__":
    run_harness(__doc__, CASES, run, [("--out", "folder for screenshots", True)])
