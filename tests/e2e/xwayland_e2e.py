#!/usr/bin/python3
"""End-to-end runs of the velkor binary as an X11 client of Xwayland, headless.

Each case starts its own compositor with its Xwayland (mutter, KWin or sway)
and its own session bus, first checks that Xwayland's RandR reports the size the
case expects of it (logical pixels, where the desktop is scaled), then runs
velkor there with GDK_BACKEND=x11, reads what the box shows through the
accessibility tree, dismisses it through its OK button's accessible action and
checks the exit code and that nothing was printed. velkor must show the
device pixels of the compositor's primary output, measured over a Wayland
connection of its own to the compositor whose outputs are laid out as
Xwayland's monitors, whichever socket WAYLAND_DISPLAY names; where it can
find no such compositor, RandR's answer stands.

Run by Debian's /usr/bin/python3, which has pyatspi and Gio, with the box
titles of a build tree:
    VELKOR_TITLES=BUILD/box-titles.txt \\
        xwayland_e2e.py --velkor PATH [--emulator COMMAND] CASE
    xwayland_e2e.py --list
Exit codes: 0 passed, 1 failed, 77 skipped (the reason is printed).
"""

import os
import re
import socket
import subprocess
import sys
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from desktops import KWin, Mutter, Sway  # noqa: E402
from harness import (EN_SENTENCE, EN_TITLE, Skipped, case_environment,  # noqa: E402
                     check, dismiss, ended_quietly, held_open, log, open_session_bus, poll_until,
                     report, run_harness, scratch, shown_report, start_velkor, xrun)

# What the box says for each size; every text here was read from the X11
# build on an X screen of that size.
TEXTS = {
    (2560, 1440): report("2,560 × 1,440 = 1.78:1.", EN_SENTENCE, "16:9, 32:18"),
    (3840, 2160): report("3,840 × 2,160 = 1.78:1.", EN_SENTENCE, "16:9, 32:18"),
    (2048, 1152): report("2,048 × 1,152 = 1.78:1.", EN_SENTENCE, "16:9, 32:18"),
    (1080, 1920): report("1,080 × 1,920 = 0.56:1.", EN_SENTENCE, "9:16, 18:32, 27:48"),
    (2560, 1600): report("2,560 × 1,600 = 1.60:1.", EN_SENTENCE, "8:5, 16:10, 24:15, 32:20"),
    (1920, 1200): report("1,920 × 1,200 = 1.60:1.", EN_SENTENCE, "8:5, 16:10, 24:15, 32:20"),
}


@dataclass
class Case:
    compositor: str  # "mutter", "kwin" or "sway"
    # mutter: --virtual-monitor sizes; kwin: its --virtual options; sway:
    # output lines of its configuration.
    setup: list
    size: tuple        # what velkor must show
    xwayland: tuple    # what Xwayland's RandR reports for its primary monitor
    # mutter: per monitor, in mutter's order, (scale, transform, primary),
    # applied left to right; None keeps mutter's own layout.
    layout: list = None
    # How velkor may find the compositor: "named" (WAYLAND_DISPLAY names
    # the socket), "default" (WAYLAND_DISPLAY unset, the compositor's socket
    # in the runtime folder), "none", "stale" (WAYLAND_DISPLAY names a socket
    # that nobody listens on), or "other" (WAYLAND_DISPLAY names another
    # compositor, a sway of output lines other, in the same runtime folder).
    wayland: str = "named"
    other: list = None
    # kwin: kwinrc's [Xwayland] Scale, Plasma's "legacy applications scale
    # themselves"; Xwayland then reports device pixels.
    kwin_xwayland_scale: str = ""
    env: dict = field(default_factory=dict)


CASES = {
    # GNOME at fractional scales: Xwayland reports logical pixels.
    "mutter_scale_1_25": Case(
        "mutter", ["2560x1440"], (2560, 1440), (2048, 1152), layout=[(1.25, 0, True)]),
    "mutter_scale_1_5_turned_90": Case(
        "mutter", ["1920x1080"], (1080, 1920), (720, 1280), layout=[(1.5, 1, True)],
        env={"GDK_SCALE": "2"}),
    # mutter's primary is its second monitor, as on the Wayland backend.
    "mutter_primary_second_scale_1_25": Case(
        "mutter", ["1920x1080", "2560x1600"], (2560, 1600), (2048, 1280),
        layout=[(1.25, 0, False), (1.25, 0, True)]),
    # No WAYLAND_DISPLAY: the compositor's wayland-0 in the runtime folder.
    "mutter_wayland_0_in_runtime_folder": Case(
        "mutter", ["2560x1440"], (2560, 1440), (2048, 1152), layout=[(1.25, 0, True)],
        wayland="default"),
    # No Wayland socket to be found: RandR's logical size stands, silently.
    "mutter_without_wayland_socket": Case(
        "mutter", ["2560x1440"], (2048, 1152), (2048, 1152), layout=[(1.25, 0, True)],
        wayland="none"),
    "mutter_stale_wayland_socket": Case(
        "mutter", ["2560x1440"], (2048, 1152), (2048, 1152), layout=[(1.25, 0, True)],
        wayland="stale"),
    # sway's Xwayland counts logical pixels; sway's socket is wayland-1.
    "sway_scale_2_without_wayland_display": Case(
        "sway", ["output HEADLESS-1 mode --custom 3840x2160 scale 2"], (3840, 2160),
        (1920, 1080), wayland="default"),
    "sway_scale_1_5_without_wayland_display": Case(
        "sway", ["output HEADLESS-1 mode --custom 2560x1440 scale 1.5"], (2560, 1440),
        (1704, 960), wayland="default"),
    # Named, but not the compositor behind this Xwayland (over ssh -X, or
    # nested): its one output is not Xwayland's monitor.
    "sway_wayland_display_names_another_compositor": Case(
        "sway", ["output HEADLESS-1 mode --custom 3840x2160 scale 2"], (3840, 2160),
        (1920, 1080), wayland="other",
        other=["output HEADLESS-1 mode --custom 1280x1024 scale 1"]),
    # KDE Plasma's default for X11 applications: Xwayland at scale 1.
    "kwin_scale_1_5": Case(
        "kwin", ["--width", "1280", "--height", "800", "--scale", "1.5"], (1920, 1200),
        (1280, 800)),
    "kwin_scale_1_5_xwayland_scaled": Case(
        "kwin", ["--width", "1280", "--height", "800", "--scale", "1.5"], (1920, 1200),
        (1920, 1200), kwin_xwayland_scale="1.5"),
}


# --- What the cases check ---------------------------------------------------

def randr_size(display, xauthority):
    """The primary monitor's size as Xwayland's RandR reports it, else the
    first monitor's."""
    result = xrun(display, "xrandr", "--listmonitors", xauthority=xauthority)
    check(result.returncode == 0, f"xrandr failed: {result.stderr}")
    monitors = re.findall(r"^\s*\d+: (\S+) (\d+)/-?\d+x(\d+)/-?\d+\+", result.stdout, re.M)
    check(monitors, f"xrandr lists no monitor: {result.stdout!r}")
    primary = [m for m in monitors if "*" in m[0]] or monitors
    return int(primary[0][1]), int(primary[0][2])


def stale_socket(folder):
    """A socket file left behind by a compositor that is gone."""
    path = os.path.join(folder, "wayland-stale")
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as listener:
        listener.bind(path)
    return "wayland-stale"


def accepted_from(socket_path, pid):
    """The connections a server accepted at socket_path from pid's sockets."""
    own = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            found = re.fullmatch(r"socket:\[(\d+)\]", os.readlink(f"/proc/{pid}/fd/{fd}"))
        except OSError:  # closed meanwhile
            continue
        if found:
            own.add(found.group(1))
    result = subprocess.run(["ss", "--unix", "--all", "--numeric"], capture_output=True,
                            text=True, timeout=10)
    check(result.returncode == 0, f"ss failed: {result.stderr}")
    # Netid State Recv-Q Send-Q Local-path Local-inode Peer-path Peer-inode
    rows = [line.split() for line in result.stdout.splitlines()[1:]]
    return [row for row in rows if len(row) >= 8 and row[4] == socket_path and row[7] in own]


# --- One case ----------------------------------------------------------------

def run_case(name, case, command):
    # Short: the accessibility bridge puts a socket of its own in the
    # runtime folder, whose path must fit a socket address.
    with scratch("velkor-xwayland-") as (work, cleanups):
        env = case_environment(work)
        open_session_bus(work, env, cleanups)
        if case.compositor == "mutter":
            compositor = Mutter(work, env, sizes=case.setup, layout=case.layout, xwayland=True)
            cleanups.append(compositor.close)
            connector, primary_size = compositor.primary()
            log(f"mutter's primary: {connector}, {primary_size[0]} x {primary_size[1]}")
            check(case.wayland in ("none", "stale") or primary_size == case.size,
                  f"mutter's primary is {primary_size}, expected {case.size}")
        elif case.compositor == "kwin":
            compositor = KWin(work, env, options=case.setup, xwayland=True,
                              xwayland_scale=case.kwin_xwayland_scale)
            cleanups.append(compositor.close)
        else:
            compositor = Sway(work, env, lines=case.setup, xwayland=True)
            cleanups.append(compositor.close)
        sockets = [compositor.socket]
        if case.other is not None:
            other = Sway(work, env, lines=case.other, runtime_dir=compositor.runtime_dir)
            cleanups.append(other.close)
            sockets.append(other.socket)

        # What the case stands on: Xwayland's own answer.
        xwayland = poll_until(f"Xwayland's RandR to report {case.xwayland}",
                              lambda: (randr_size(compositor.display, compositor.xauthority)
                                       == case.xwayland) and case.xwayland, 10)
        log(f"Xwayland's RandR reports {xwayland[0]} x {xwayland[1]}")
        check(case.size in TEXTS, f"no text known for {case.size}")

        env.update(DISPLAY=compositor.display, GDK_BACKEND="x11", **case.env)
        if compositor.xauthority:
            env["XAUTHORITY"] = compositor.xauthority
        if case.wayland == "named":
            env["WAYLAND_DISPLAY"] = compositor.socket
        elif case.wayland == "default":
            env["XDG_RUNTIME_DIR"] = compositor.runtime_dir
        elif case.wayland == "stale":
            env["WAYLAND_DISPLAY"] = stale_socket(env["XDG_RUNTIME_DIR"])
        elif case.wayland == "other":
            env.update(XDG_RUNTIME_DIR=compositor.runtime_dir,
                       WAYLAND_DISPLAY=os.path.basename(sockets[1]))
        process, stdout_path, stderr_path = start_velkor(command, env, work, cleanups)

        shown = shown_report(process, EN_TITLE, [TEXTS[case.size]])
        log(f"the box shows {shown['texts'][-1].splitlines()[0]!r}")
        for socket_path in sockets:
            check(accepted_from(socket_path, process.pid) == [],
                  f"velkor still holds a connection to {socket_path} while the box is shown")
        held_open(process)
        dismiss(shown, "ok")
        ended_quietly(process, stdout_path, stderr_path, 0)


def run(options):
    if os.geteuid() != 0:
        raise Skipped("the compositors are started as root")
    run_case(options.case, CASES[options.case], options.command)


if __name__ == "__main__":
    run_harness(__doc__, CASES, run)
