"""What the harnesses that run the real program share: the case runner and
its command line, the box titles, failures, waiting, stopping processes, the
case's scratch folder, environment and session bus, and the one way to find,
read and dismiss velkor's box: through the accessibility tree, real input
only where a case is about it. The desktops are desktops.py's.

Run as a program, it shows velkor's box once for a script:
    harness.py show [--title TITLE] [--screenshot PNG] -- COMMAND...
starts COMMAND on the display its environment names, with a session bus of
its own, reads the box, saves a screenshot of the X screen once the box is
drawn, prints what the box says, dismisses it through its OK button and
ends with velkor's exit code, velkor's output passed on."""

import argparse
import contextlib
import ctypes
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77  # CTest's SKIP_RETURN_CODE for every harness


def box_titles():
    """The English and the Swedish box title from the build tree's
    box-titles.txt, which VELKOR_TITLES names (CTest sets it); None and None
    without it."""
    try:
        with open(os.environ.get("VELKOR_TITLES", ""), encoding="utf-8") as f:
            titles = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        return titles["english"], titles["swedish"]
    except (OSError, KeyError):
        return None, None


EN_TITLE, SV_TITLE = box_titles()
EN_SENTENCE = "The most common representations of this aspect ratio are: "
SV_SENTENCE = "Dem vanligaste representationerna av detta bildförhållande är: "
NNBSP = "\u202f"  # glibc's thousands mark for sv_SE


def report(first_line, sentence, forms):
    return first_line + "\r\n\r\n" + sentence + forms + "."


REPORT_TITLE = "Application Error"


def fault_report(kind, message, module="velkor", newline="\n"):
    """The fault report as a regular expression: its lines end in CR LF in
    its box, in LF alone on stderr, as a terminal or a log has them."""
    return (rf"Exception {kind} in module {re.escape(module)} at [0-9A-F]{{8}}\.{newline}"
            rf"{re.escape(message)}\.{newline}")


class Failure(Exception):
    pass


class Skipped(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def log(message):
    print(message, flush=True)


def deadline_after(seconds):
    return time.monotonic() + seconds


def poll_until(what, probe, seconds, process=None):
    """Calls probe until it returns something truthy; fails after seconds or
    as soon as the process ends while still waited on."""
    end = deadline_after(seconds)
    while True:
        result = probe()
        if result:
            return result
        if process is not None and process.poll() is not None:
            raise Failure(f"velkor ended (exit {process.returncode}) while waiting for {what}")
        if time.monotonic() > end:
            raise Failure(f"timed out after {seconds} s waiting for {what}")
        time.sleep(0.05)


def start_velkor(command, env, work, cleanups=None, preexec=None):
    """Starts velkor in work, its output kept in work/stdout and
    work/stderr; stopped with the case's clean-ups when they are given.
    Returns the process and the two paths."""
    stdout_path = os.path.join(work, "stdout")
    stderr_path = os.path.join(work, "stderr")
    with open(stdout_path, "wb") as out, open(stderr_path, "wb") as err:
        process = subprocess.Popen(command, env=env, stdout=out, stderr=err,
                                   stdin=subprocess.DEVNULL, cwd=work, preexec_fn=preexec)
    if cleanups is not None:
        cleanups.append(lambda: stop(process))
    return process, stdout_path, stderr_path


def ended(process, stdout_path, stderr_path, seconds=15, after="the box was dismissed"):
    """The exit code and what velkor wrote, once it has ended; a run ended
    by a signal fails."""
    try:
        code = process.wait(seconds)
    except subprocess.TimeoutExpired:
        raise Failure(f"velkor hung: still running {seconds} s after {after}")
    if code < 0:
        raise Failure(f"velkor was ended by signal {signal.Signals(-code).name}")
    return code, read_text(stdout_path), read_text(stderr_path)


def read_text(path):
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as f:
        return f.read().decode("utf-8", errors="replace")


def stop(process, grace=3):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


# --- The session bus and the accessibility tree ----------------------------

class SessionBus:
    """A private session bus, so that the accessibility bus and its registry
    belong to this test alone; listening at address where one is given."""

    def __init__(self, work, address=None):
        read_end, write_end = os.pipe()
        self.log = open(os.path.join(work, "dbus.log"), "wb")
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile",
             *([f"--address={address}"] if address else []),
             f"--print-address={write_end}"],
            pass_fds=[write_end], stdout=self.log, stderr=self.log,
            env=base_environment(work))
        os.close(write_end)
        with os.fdopen(read_end, "rb") as pipe:
            self.address = pipe.readline().decode().strip()
        if not self.address:
            stop(self.process)
            raise Failure("the session bus did not start")

    def close(self):
        # The accessibility bus launcher leaves with the session bus.
        stop(self.process)
        self.log.close()


def open_session_bus(work, env, cleanups, address=None):
    """A session bus of the case's own, closed with its clean-ups, named in
    env for the programs it starts and in this process's environment for
    the accessibility tree read here."""
    bus = SessionBus(work, address)
    cleanups.append(bus.close)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.address
    return bus


@contextlib.contextmanager
def scratch(prefix):
    """A scratch folder for one case and the list of its clean-ups, which all
    run, last first, when the case ends, however it ends."""
    work = tempfile.mkdtemp(prefix=prefix)
    cleanups = []
    try:
        yield work, cleanups
    finally:
        failure = None
        for cleanup in reversed(cleanups):
            try:
                cleanup()
            except Exception as error:  # the rest must still be stopped
                failure = failure or error
        os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)
        shutil.rmtree(work, ignore_errors=True)
        if failure is not None:
            raise failure


def base_environment(work):
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    return {"PATH": "/usr/bin:/bin", "HOME": home}


def case_environment(work, **changes):
    """velkor's environment in a case: English, a runtime folder of its own
    and empty, so that no stray Wayland socket or session bus is found, the
    sanitizer settings of the build under test, and changes (None unsets)."""
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = dict(base_environment(work), LANG="en_US.UTF-8", XDG_RUNTIME_DIR=runtime)
    env.update({name: os.environ[name] for name in
                ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS") if name in os.environ})
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


_pyatspi = None


def atspi():
    global _pyatspi
    if _pyatspi is None:
        import pyatspi  # after the private session bus is in the environment
        _pyatspi = pyatspi
    return _pyatspi


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def find_box(pid, title=None):
    """The showing window of process pid in the accessibility tree, titled
    title where one is given, or None."""
    pyatspi = atspi()
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
            for j in range(app.childCount):
                window = app.getChildAtIndex(j)
                if (window is not None and title in (None, window.name)
                        and window.getState().contains(pyatspi.STATE_SHOWING)):
                    return window
        except Exception:  # an application that went away while listed
            continue
    return None


def wait_for_box(process, title=None, seconds=20):
    return poll_until("the box in the accessibility tree",
                      lambda: find_box(process.pid, title), seconds, process)


def showing(box, role):
    pyatspi = atspi()
    return [node for node in walk(box)
            if node.getRole() == role and node.getState().contains(pyatspi.STATE_SHOWING)]


def extents(node):
    e = node.queryComponent().getExtents(atspi().DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def selectable(label):
    # A label that is not selectable refuses a selection.
    text = label.queryText()
    if not text.addSelection(0, 1):
        return False
    text.removeSelection(0)
    return True


def read_box(box):
    """What the box shows: its label texts, its buttons and its icons."""
    pyatspi = atspi()
    labels = [node for node in showing(box, pyatspi.ROLE_LABEL)]
    return {
        "box": box,
        "title": box.name,
        "role": box.getRole(),
        "modal": box.getState().contains(pyatspi.STATE_MODAL),
        "texts": [node.queryText().getText(0, -1) for node in labels],
        "labels": labels,
        "buttons": showing(box, pyatspi.ROLE_PUSH_BUTTON),
        "icons": showing(box, pyatspi.ROLE_ICON),
    }


def shown_report(process, title, texts, seconds=20):
    """The box of process titled title, once shown, read by read_box (and
    itself under "box") and checked: a modal alert with exactly texts and
    one OK button."""
    shown = read_box(wait_for_box(process, title, seconds))
    check(shown["role"] == atspi().ROLE_ALERT, f"role {shown['role']}, not an alert box")
    check(shown["modal"], "the box is not modal")
    check(shown["texts"] == texts, f"the box shows {shown['texts']!r}, expected {texts!r}")
    check(len(shown["buttons"]) == 1 and shown["buttons"][0].name == "OK",
          f"buttons {[b.name for b in shown['buttons']]}, expected one OK")
    return shown


def held_open(process):
    """Checks that the box holds the run: velkor is still there a moment
    after its box was found."""
    time.sleep(0.2)
    check(process.poll() is None, f"velkor ended (exit {process.returncode}) before dismissal")


def dismiss(shown, how="ok", process=None, display=None, window=None, desktop=None):
    """Dismisses a box read by read_box (shown may be None where no session
    bus lets the tree be read). "ok", the way unless the way is what a case
    is about: its OK button's accessible action, which needs no seat. Real
    input otherwise, on the X display of the box's window: "key:NAME" a key
    pressed through XTest once the box is active (GTK ignores synthetic key
    events), "click" a click on OK, "close" WM_DELETE_WINDOW as a window
    manager's close button sends it; "compositor": the Wayland desktop
    closes its focused window."""
    if how == "ok":
        action = shown["buttons"][0].queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        check("click" in names, f"OK offers the actions {names}")
        action.doAction(names.index("click"))
    elif how.startswith("key:"):
        if window is not None:  # nested weston's window has had the focus since it started
            result = xrun(display, "xdotool", "windowfocus", "--sync", window)
            check(result.returncode == 0, f"cannot focus the box: {result.stderr}")
        if shown is not None:
            poll_until("the box to become active",
                       lambda: shown["box"].getState().contains(atspi().STATE_ACTIVE), 10,
                       process)
        result = xrun(display, "xdotool", "key", how[4:])
        check(result.returncode == 0, f"key press failed: {result.stderr}")
    elif how == "click":
        x, y, w, h = extents(shown["buttons"][0])
        result = xrun(display, "xdotool", "mousemove", "--sync", str(x + w // 2),
                      str(y + h // 2), "click", "1")
        check(result.returncode == 0, f"click failed: {result.stderr}")
    elif how == "close":
        send_delete_window(display, window)
    elif how == "compositor":
        desktop.close_focused()
    else:
        raise Failure(f"unknown way to dismiss: {how}")


def show_once(command, env, work, cleanups, title=None, seconds=20, preexec=None,
              screenshot=None):
    """Runs velkor until its box (titled title, where given) is shown, saves
    a screenshot of the X screen once the box is drawn where asked,
    dismisses it through its OK button and waits for the end: (the box as
    read_box reads it, the seconds it took to show, exit code, stdout,
    stderr)."""
    started = time.monotonic()
    process, stdout_path, stderr_path = start_velkor(command, env, work, cleanups, preexec)
    try:
        shown = read_box(wait_for_box(process, seconds=seconds))
    except Failure as failure:
        raise Failure(f"{failure}; stderr: {read_text(stderr_path)!r}")
    shown_after = time.monotonic() - started
    check(title in (None, shown["title"]),
          f"the box is titled {shown['title']!r}, expected {title!r}")
    if screenshot:
        screenshot_when_drawn(env["DISPLAY"], screenshot, shown["box"], process)
    dismiss(shown, "ok")
    return (shown, shown_after, *ended(process, stdout_path, stderr_path, seconds))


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


def ended_quietly(process, stdout_path, stderr_path, exit_code, seconds=15):
    """Checks that velkor ended with exit_code and wrote nothing."""
    code, stdout, stderr = ended(process, stdout_path, stderr_path, seconds)
    check(stdout == "", f"velkor wrote to stdout: {stdout!r}")
    check(stderr == "", f"velkor wrote to stderr: {stderr!r}")
    check(code == exit_code, f"exit code {code}, expected {exit_code}")


def ended_with_report(process, stdout_path, stderr_path, pattern, then="", seconds=15,
                      after="the box was dismissed"):
    """Checks that velkor ended with exit code 1, wrote nothing to stdout,
    and wrote the fault report, matching pattern, to stderr, followed only
    by what then matches."""
    code, stdout, stderr = ended(process, stdout_path, stderr_path, seconds, after)
    check(stdout == "", f"velkor wrote to stdout: {stdout!r}")
    check(re.fullmatch(pattern + then, stderr, re.DOTALL) is not None,
          f"stderr was {stderr[:600]!r}{'...' if len(stderr) > 600 else ''}, "
          "expected the fault report")
    check(code == 1, f"exit code {code}, expected 1")


def xrun(display, *command, timeout=10, xauthority=None):
    env = {"PATH": "/usr/bin:/bin", "DISPLAY": display}
    if xauthority:
        env["XAUTHORITY"] = xauthority
    return subprocess.run(list(command), env=env, capture_output=True, timeout=timeout, text=True)


def window_by_title(display, title):
    """The visible X window with exactly this title, or None."""
    result = xrun(display, "xdotool", "search", "--onlyvisible", "--name",
                  "^" + re.escape(title) + "$")
    ids = result.stdout.split()
    return ids[0] if ids else None


def take_screenshot(display, path):
    result = xrun(display, "import", "-window", "root", path, timeout=20)
    check(result.returncode == 0, f"screenshot failed: {result.stderr}")
    return True


def unique_colours(image, area):
    x, y, w, h = area
    result = subprocess.run(["convert", image, "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                             "-format", "%k", "info:"], capture_output=True, text=True,
                            timeout=20)
    check(result.returncode == 0, f"cannot measure the screenshot: {result.stderr}")
    return int(result.stdout.strip())


def screenshot_when_drawn(display, path, node, process):
    """A screenshot of the X screen once node (its place on the screen as the
    accessibility tree gives it) is drawn: more than a flat background."""
    area = extents(node)
    poll_until("the box to be drawn",
               lambda: take_screenshot(display, path) and unique_colours(path, area) > 8,
               10, process)


def run_harness(doc, cases, run, options=(), titles=True):
    """The command line of every harness, and the process's exit code:

        HARNESS --list                      the case names, separated by ';'
        VELKOR_TITLES=BUILD/box-titles.txt \\
            HARNESS --velkor PATH [--emulator COMMAND] [OPTIONS] CASE
    run(options) runs the chosen case, options.case; options.command is the
    command that starts velkor, the emulator of a cross build before it.
    options names further (flag, help, required) arguments; titles, whether
    the harness looks for the information box by its title, so that
    VELKOR_TITLES is needed. 0 passed, 1 failed, SKIP skipped, and a CTest
    timeout (SIGTERM) still runs the cleanups."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--list", action="store_true", help="print the case names")
    parser.add_argument("--velkor", help="the program under test")
    parser.add_argument("--emulator", default="",
                        help="runs a program of another processor, e.g. qemu-aarch64-static")
    for flag, help_text, _ in options:
        parser.add_argument(flag, help=help_text)
    parser.add_argument("case", nargs="?", choices=sorted(cases))
    parsed = parser.parse_args()
    if parsed.list:
        print(";".join(cases))
        sys.exit(0)
    needed = ["--velkor"] + [flag for flag, _, required in options if required]
    if parsed.case is None or any(getattr(parsed, f[2:]) is None for f in needed):
        parser.error(", ".join(needed) + " and a case are needed")
    if titles and EN_TITLE is None:
        parser.error("VELKOR_TITLES must name the box-titles.txt of the build tree")
    parsed.velkor = os.path.abspath(parsed.velkor)
    # qemu-user runs the program inside its own process: the process id the
    # accessibility tree names stays the one started here.
    parsed.command = [*shlex.split(parsed.emulator), parsed.velkor]
    started = time.monotonic()
    try:
        run(parsed)
    except Skipped as reason:
        log(f"SKIPPED: {reason}")
        sys.exit(SKIP)
    except (Failure, subprocess.TimeoutExpired) as failure:
        log(f"FAILED: {failure}")
        sys.exit(1)
    log(f"passed in {time.monotonic() - started:.1f} s")
    sys.exit(0)


def show(arguments):
    """harness.py show: see the top of this file."""
    parser = argparse.ArgumentParser(prog="harness.py show",
                                     description="Shows velkor's box once and dismisses it.")
    parser.add_argument("--title", help="the box must carry this title")
    parser.add_argument("--screenshot", help="where to save a screenshot of the X screen")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args(arguments)
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not command:
        parser.error("no command given")
    if "/" in command[0]:  # it runs in a scratch folder
        command[0] = os.path.abspath(command[0])
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(2))
    try:
        with scratch("velkor-show-") as (work, cleanups):
            env = dict(os.environ)
            open_session_bus(work, env, cleanups)
            shown, _, code, stdout, stderr = show_once(
                command, env, work, cleanups, options.title, 30,
                screenshot=env.get("DISPLAY") and options.screenshot)
    except Failure as failure:
        log(f"FAILED: {failure}")
        return 2
    log(f"The box \"{shown['title']}\" said:\n" + shown["texts"][-1].replace("\r", ""))
    sys.stdout.write(stdout)
    sys.stderr.write(stderr)
    return code


if __name__ == "__main__":
    if sys.argv[1:2] != ["show"]:
        sys.exit("usage: harness.py show [--title TITLE] [--screenshot PNG] -- COMMAND...")
    sys.exit(show(sys.argv[2:]))
