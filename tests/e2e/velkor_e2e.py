#!/usr/bin/python3
"""End-to-end runs of the velkor binary on virtual displays.

Each case starts its own display server (Xvfb, or headless weston for the
Wayland case) and its own session bus, runs velkor there, finds the box by
its title, reads what it shows through the accessibility tree, saves a
screenshot, dismisses the box the way a person would and checks the exit
code and that nothing was printed.

Run by Debian's /usr/bin/python3, which has pyatspi, with the box titles
of a build tree:
    VELKOR_TITLES=BUILD/box-titles.txt \\
        velkor_e2e.py --velkor PATH [--emulator COMMAND] --out DIR CASE
    velkor_e2e.py --list
Exit codes: 0 passed, 1 failed, 77 skipped (the reason is printed).
"""

import ctypes
import os
import re
import shutil
import subprocess
import sys
import time
from dataclasses import dataclass, field

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from harness import (EN_SENTENCE, EN_TITLE, Failure, NNBSP, SV_SENTENCE,  # noqa: E402
                     SV_TITLE, Skipped, Xvfb, atspi, base_environment, check,
                     deadline_after, ended, extents, held_open, log, open_session_bus, poll_until,
                     read_box, report, run_harness, scratch, selectable, shown_report,
                     start_velkor, stop, window_by_title, xrun)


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
    # How the box is dismissed: key:NAME (XTest key press after focusing),
    # click (XTest pointer click on OK), close (WM_DELETE_WINDOW, as a window
    # manager's close button sends it).
    dismiss: str = "key:Return"
    title: str = EN_TITLE
    text: str = ""
    exit_code: int = 0
    stderr: str = ""  # a regular expression the whole of stderr must match
    # Without a session bus the accessibility tree cannot be read; the box is
    # then found through the window system alone.
    session_bus: bool = True


CASES = {
    "english_1920x1080": Case(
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
        session_bus=False,
        text=report("1,920 × 1,080 = 1.78:1.", EN_SENTENCE, "16:9, 32:18")),
    "wayland_1920x1080": Case(
        backend="wayland",
        text=report("1,920 × 1,080 = 1.78:1.", EN_SENTENCE, "16:9, 32:18")),
    # Both queries give 0, so the ratio is 0 / 0. On stderr the report's
    # lines end in LF alone.
    "no_display": Case(
        screen=None, backend="none", exit_code=1,
        stderr=r"Exception InvalidOperationFault in module velkor at [0-9A-F]{8}\.\n"
               r"Invalid floating point operation\.\n"),
}


# --- The Wayland compositor -------------------------------------------------

class Weston:
    """A Wayland compositor inside the virtual X display. Its headless
    backend has no seat, so GTK meets no keyboard or pointer there and
    complains; nested in Xvfb it has both, and key presses reach the box
    through XTest the way they reach any Wayland client.

    Its window gets the X focus once, before any client is there: nested
    weston takes the keyboard from its client when its window loses the X
    focus and gives it back when the focus returns, but about one time in
    thirty here it gives nothing back, and a box focused while shown was
    left inactive for good."""

    def __init__(self, work, display, size, runtime_dir):
        if shutil.which("weston") is None:
            raise Skipped("weston is not installed")
        self.socket = "velkor-e2e"
        self.log_path = os.path.join(work, "weston.log")
        self.log = open(self.log_path, "wb")
        env = dict(base_environment(work), XDG_RUNTIME_DIR=runtime_dir, DISPLAY=display)
        self.process = subprocess.Popen(
            ["weston", "--backend=x11-backend.so", f"--width={size[0]}", f"--height={size[1]}",
             "--use-pixman", f"--socket={self.socket}", "--idle-time=0"],
            env=env, stdout=self.log, stderr=self.log, cwd=work)
        socket_path = os.path.join(runtime_dir, self.socket)
        self.window = None
        end = deadline_after(20)
        while not (os.path.exists(socket_path) and self.window):
            if self.process.poll() is not None or time.monotonic() > end:
                stop(self.process)
                self.log.close()
                with open(self.log_path, "rb") as f:
                    tail = f.read()[-400:].decode(errors="replace")
                raise Failure(f"weston did not start on {display}: {tail.strip()}")
            ids = xrun(display, "xdotool", "search", "--onlyvisible", "--class",
                       "^Weston Compositor$").stdout.split()
            self.window = ids[0] if ids else None
            time.sleep(0.05)
        result = xrun(display, "xdotool", "windowfocus", "--sync", self.window)
        if result.returncode != 0:
            stop(self.process)
            self.log.close()
            raise Failure(f"cannot focus weston's window: {result.stderr}")

    def close(self):
        stop(self.process)
        self.log.close()


# --- X11 helpers ------------------------------------------------------------

def send_delete_window(display, window):
    """WM_DELETE_WINDOW, the message a window manager's close button sends."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):  # XEvent is padded to 24 longs
        _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    connection = x11.XOpenDisplay(display.encode())
    check(connection, f"cannot open {display}")
    try:
        event = Event()
        event.client.type = 33  # ClientMessage
        event.client.window = int(window)
        event.client.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        check(x11.XSendEvent(connection, int(window), 0, 0, ctypes.byref(event)),
              "XSendEvent failed")
        x11.XFlush(connection)
    finally:
        x11.XCloseDisplay(connection)


def unique_colours(image, box):
    x, y, w, h = box
    result = subprocess.run(["convert", image, "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                             "-format", "%k", "info:"], capture_output=True, text=True,
                            timeout=20)
    check(result.returncode == 0, f"cannot measure the screenshot: {result.stderr}")
    return int(result.stdout.strip())


# --- One case ---------------------------------------------------------------

def run_case(name, case, command, out_dir):
    with scratch(f"velkor-e2e-{name}-") as (work, cleanups):
        env = base_environment(work)
        env["LANG"] = case.lang
        runtime_dir = os.path.join(work, "runtime")
        os.makedirs(runtime_dir, mode=0o700)
        env["XDG_RUNTIME_DIR"] = runtime_dir  # empty: no stray wayland-0 to find
        env.update(case.env)

        if case.session_bus:
            open_session_bus(work, env, cleanups)

        display = None  # the X display the box is seen and driven on
        window = None   # its X window, once known
        if case.backend != "none":
            xvfb = Xvfb(work, case.screen, case.xvfb_options)
            cleanups.append(xvfb.close)
            display = xvfb.display
            for monitor in case.monitors:
                result = xrun(display, "xrandr", "--setmonitor", *monitor)
                check(result.returncode == 0, f"xrandr --setmonitor failed: {result.stderr}")
        if case.backend == "x11":
            env["DISPLAY"] = display
        elif case.backend == "wayland":
            weston = Weston(work, display, case.screen, runtime_dir)
            cleanups.append(weston.close)
            window = weston.window
            env["WAYLAND_DISPLAY"] = weston.socket
            env["GDK_BACKEND"] = "wayland"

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

    box = None
    if case.session_bus:
        # On Wayland the box draws its own title bar, with the title in it.
        expected = ([case.title] if case.backend == "wayland" else []) + [case.text]
        shown = shown_report(process, case.title, expected)
        box = shown["box"]
        check(selectable(shown["labels"][-1]), "the text cannot be selected")
        check(len(shown["icons"]) == 1, f"{len(shown['icons'])} icons, expected one")

    screenshot = os.path.join(out_dir, f"{name}.png")
    take_screenshot(display, screenshot)
    # Where the accessibility tree gives screen positions (X11, unscaled),
    # the icon must be drawn: more than the flat background where it sits.
    if case.backend == "x11" and box is not None and "GDK_SCALE" not in case.env:
        icon = extents(shown["icons"][0])
        poll_until("the icon to be drawn",
                   lambda: take_screenshot(display, screenshot)
                   and unique_colours(screenshot, icon) > 8, 10, process)
    log(f"screenshot: {screenshot}")
    held_open(process)
    dismiss(case, display, window, box, process)
    if case.backend == "x11":
        poll_until("the window to go", lambda: window_by_title(display, case.title) is None,
                   10)


def take_screenshot(display, path):
    result = xrun(display, "import", "-window", "root", path, timeout=20)
    check(result.returncode == 0, f"screenshot failed: {result.stderr}")
    return True


def dismiss(case, display, window, box, process):
    method = case.dismiss
    if method.startswith("key:"):
        # GTK ignores synthetic key events: focus the window (weston's has
        # the focus since it started), wait until the toolkit knows it is
        # active, then press the key through XTest.
        if case.backend == "x11":
            result = xrun(display, "xdotool", "windowfocus", "--sync", window)
            check(result.returncode == 0, f"cannot focus the box: {result.stderr}")
        if box is not None:
            poll_until("the box to become active",
                       lambda: box.getState().contains(atspi().STATE_ACTIVE), 10, process)
        result = xrun(display, "xdotool", "key", method[4:])
        check(result.returncode == 0, f"key press failed: {result.stderr}")
    elif method == "click":
        x, y, w, h = extents(read_box(box)["buttons"][0])
        result = xrun(display, "xdotool", "mousemove", "--sync", str(x + w // 2),
                      str(y + h // 2), "click", "1")
        check(result.returncode == 0, f"click failed: {result.stderr}")
    elif method == "close":
        send_delete_window(display, window)
    else:
        raise Failure(f"unknown way to dismiss: {method}")


def run(options):
    os.makedirs(os.path.abspath(options.out), exist_ok=True)
    run_case(options.case, CASES[options.case], options.command, os.path.abspath(options.out))


if __name__ == "__main__":
    run_harness(__doc__, CASES, run, [("--out", "folder for screenshots", True)])
