"""What the harnesses that run the real program share: the case runner and
its command line, the box titles, failures, waiting, stopping processes, a
virtual X screen of its own for each case, and finding the box's window there."""

import argparse
import contextlib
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


def start_velkor(command, env, work, cleanups=None):
    """Starts velkor in work, its output kept in work/stdout and
    work/stderr; stopped with the case's clean-ups when they are given.
    Returns the process and the two paths."""
    stdout_path = os.path.join(work, "stdout")
    stderr_path = os.path.join(work, "stderr")
    with open(stdout_path, "wb") as out, open(stderr_path, "wb") as err:
        process = subprocess.Popen(command, env=env, stdout=out, stderr=err,
                                   stdin=subprocess.DEVNULL, cwd=work)
    if cleanups is not None:
        cleanups.append(lambda: stop(process))
    return process, stdout_path, stderr_path


def ended(process, stdout_path, stderr_path, seconds=15):
    """The exit code and what velkor wrote, once it has ended after its box."""
    try:
        code = process.wait(seconds)
    except subprocess.TimeoutExpired:
        raise Failure("velkor did not end after the box was dismissed")
    with open(stdout_path, "rb") as f:
        stdout = f.read().decode("utf-8", errors="replace")
    with open(stderr_path, "rb") as f:
        stderr = f.read().decode("utf-8", errors="replace")
    return code, stdout, stderr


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


def find_box(pid, title):
    pyatspi = atspi()
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
            for j in range(app.childCount):
                window = app.getChildAtIndex(j)
                if (window is not None and window.name == title
                        and window.getState().contains(pyatspi.STATE_SHOWING)):
                    return window
        except Exception:  # an application that went away while listed
            continue
    return None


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
        "role": box.getRole(),
        "modal": box.getState().contains(pyatspi.STATE_MODAL),
        "texts": [node.queryText().getText(0, -1) for node in labels],
        "labels": labels,
        "buttons": showing(box, pyatspi.ROLE_PUSH_BUTTON),
        "icons": showing(box, pyatspi.ROLE_ICON),
    }


def shown_report(process, title, texts):
    """The box of process titled title, once shown, read by read_box (and
    itself under "box") and checked: a modal alert with exactly texts and
    one OK button."""
    box = poll_until("the box in the accessibility tree",
                     lambda: find_box(process.pid, title), 20, process)
    shown = dict(read_box(box), box=box)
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


def press_ok(shown):
    """Dismisses a box read by read_box through its OK button's accessible
    action, which needs no seat."""
    action = shown["buttons"][0].queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    check("click" in names, f"OK offers the actions {names}")
    action.doAction(names.index("click"))


def ended_quietly(process, stdout_path, stderr_path, exit_code):
    """Checks that velkor ended with exit_code and wrote nothing."""
    code, stdout, stderr = ended(process, stdout_path, stderr_path)
    check(stdout == "", f"velkor wrote to stdout: {stdout!r}")
    check(stderr == "", f"velkor wrote to stderr: {stderr!r}")
    check(code == exit_code, f"exit code {code}, expected {exit_code}")


# The one starter of virtual screens, shared with the scripts.
XVFB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "xvfb.sh")


class Xvfb:
    def __init__(self, work, size=(1920, 1080), options=()):
        read_end, write_end = os.pipe()
        self.log = open(os.path.join(work, "xvfb.log"), "wb")
        # The script execs the server, so this process is Xvfb itself.
        self.process = subprocess.Popen(
            [XVFB, f"{size[0]}x{size[1]}", str(write_end), *options],
            pass_fds=[write_end], stdout=self.log, stderr=self.log)
        os.close(write_end)
        number = b""
        end = deadline_after(15)
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n") and time.monotonic() < end:
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            stop(self.process)
            raise Failure("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def close(self):
        stop(self.process)
        self.log.close()


def xrun(display, *command, timeout=10):
    return subprocess.run(list(command), env={"PATH": "/usr/bin:/bin", "DISPLAY": display},
                          capture_output=True, timeout=timeout, text=True)


def window_by_title(display, title):
    """The visible X window with exactly this title, or None."""
    result = xrun(display, "xdotool", "search", "--onlyvisible", "--name",
                  "^" + re.escape(title) + "$")
    ids = result.stdout.split()
    return ids[0] if ids else None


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
