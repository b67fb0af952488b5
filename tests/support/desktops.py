#!/usr/bin/python3
"""The desktops the tests and benchmarks run velkor on: Xvfb, sway (with or
without Xwayland), mutter and KWin (each with or without Xwayland), weston
(headless or nested in an X display), and a stand-in for mutter's
DisplayConfig on the session bus.

Each is KIND(work, env, **settings): started in a folder of its own under
the case's scratch folder work, with the case's environment env (its session
bus, where the kind needs one); it returns once clients can connect, fails
the case where an installed server does not come up, and skips it where the
server is not installed. close() stops it, and may be called again. A
client finds it through .display (and .xauthority), .socket (a full path)
and .runtime_dir, or client_env().

For scripts (tests/support/desktop.sh), it prints what a client needs as
shell assignments once the desktop is up, and keeps it until it is sent
SIGTERM or its parent ends:
    desktops.py xvfb [--size WxH]
    desktops.py sway [--output LINE]...
"""

import argparse
import ctypes
import glob
import json
import os
import pwd
import re
import select
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Failure, Skipped, check, deadline_after, read_text,  # noqa: E402
                     scratch, stop, xrun)

HERE = os.path.dirname(os.path.abspath(__file__))


class Desktop:
    """What every desktop shares: its folder, its log, its process, the one
    wait for it to come up, and its end."""
    name = ""      # for folders and messages
    program = ""   # must be installed, else the case is skipped
    display = None
    xauthority = None
    socket = None
    runtime_dir = None
    backend = None  # the GDK backend of its clients
    bus = None      # a session bus connection of this process's, for questions to it

    def __init__(self, work, env=None, **settings):
        if shutil.which(self.program) is None:
            raise Skipped(f"{self.program} is not installed")
        self.folder = fresh_folder(work, self.name)
        self.env = dict(env if env is not None else {"PATH": "/usr/bin:/bin"})
        self.log_path = os.path.join(self.folder, "log")
        self.log = None
        self.process = None
        try:
            self.start(**settings)
        except BaseException:
            self.close()
            raise

    def start(self, **settings):
        raise NotImplementedError

    def run(self, command, env, **popen):
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen(command, env=env, stdout=self.log, stderr=self.log,
                                        stdin=subprocess.DEVNULL,
                                        cwd=popen.pop("cwd", self.folder), **popen)

    def wait(self, probe, seconds=20):
        """probe's answer once it has one. A server that is installed but
        ends or does not come up in time fails the case, with its log's end:
        no reason to skip."""
        end = deadline_after(seconds)
        while True:
            found = probe()
            if found:
                return found
            if self.process.poll() is not None or time.monotonic() > end:
                with open(self.log_path, "rb") as f:
                    tail = f.read()[-600:].decode(errors="replace")
                raise Failure(f"{self.name} did not start: {tail.strip()}")
            time.sleep(0.05)

    def wait_for_path(self, path):
        return self.wait(lambda: os.path.exists(path) and path)

    def home(self, *parts):
        """The server's own home folder, or a folder in it."""
        path = os.path.join(self.folder, "home", *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def make_runtime_dir(self):
        self.runtime_dir = os.path.join(self.folder, "runtime")
        os.makedirs(self.runtime_dir, mode=0o700)
        return self.runtime_dir

    def client_env(self):
        env = {}
        if self.display:
            env["DISPLAY"] = self.display
        if self.xauthority:
            env["XAUTHORITY"] = self.xauthority
        if self.socket:
            env["WAYLAND_DISPLAY"] = self.socket
        if self.backend:
            env["GDK_BACKEND"] = self.backend
        return env

    def close(self):
        if self.bus is not None:
            self.bus.close_sync(None)
            self.bus = None
        stop(self.process)
        if self.log is not None:
            self.log.close()


def fresh_folder(work, name):
    """work/name, or work/name-2, ... where a desktop of that kind is there."""
    for n in range(1, 100):
        folder = os.path.join(work, name if n == 1 else f"{name}-{n}")
        try:
            os.mkdir(folder)
            return folder
        except FileExistsError:
            continue
    raise Failure(f"no free folder for {name} in {work}")


def write(path, text, mode=0o644):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def teller(folder, told, grant_root=False):
    """A script that a compositor runs once its clients may connect: it
    writes out the environment the compositor gave it, after letting root's
    X clients in where asked."""
    path = os.path.join(folder, "tell.sh")
    grant = "xhost +si:localuser:root >/dev/null || exit 1\n" if grant_root else ""
    names = ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "SWAYSOCK")
    write(path, "#!/bin/sh\n" + grant
          + "".join(f'printf "%s\\n" "{name}=${name}" >> {told}.part\n' for name in names)
          + f"mv {told}.part {told}\n", 0o755)
    return path


def read_told(told):
    return os.path.exists(told) and dict(
        line.split("=", 1) for line in read_text(told).splitlines() if "=" in line)


# --- X servers -------------------------------------------------------------

class Xvfb(Desktop):
    """A virtual X screen. It takes the first free display number itself
    (-displayfd), so that parallel cases cannot race for one; -noreset keeps
    monitors made by one client for the next. monitors: xrandr --setmonitor
    argument lists, applied once it is up."""
    name = program = "Xvfb"
    backend = "x11"

    def start(self, size=(1920, 1080), options=(), monitors=()):
        told = os.path.join(self.folder, "display")
        with open(told, "w") as f:
            self.run(["Xvfb", "-displayfd", str(f.fileno()), "-screen", "0",
                      f"{size[0]}x{size[1]}x24", "-nolisten", "tcp", "-noreset", *options],
                     {"PATH": "/usr/bin:/bin"}, pass_fds=[f.fileno()])
        self.display = ":" + self.wait(
            lambda: (number := read_text(told)).endswith("\n") and number.strip(), 15)
        for monitor in monitors:
            result = xrun(self.display, "xrandr", "--setmonitor", *monitor)
            check(result.returncode == 0, f"xrandr --setmonitor failed: {result.stderr}")


# --- Wayland compositors ---------------------------------------------------

class Sway(Desktop):
    """sway refuses to run as root: it runs as nobody, in a runtime folder
    it owns; root's clients still reach its socket. lines: its configuration
    (output modes, scales and transforms must be set there: the headless
    backend refuses them at run time); outputs: how many headless outputs;
    disabled: every output disabled. xwayland: Xwayland, started on the
    first X client, root's X clients let in. runtime_dir: another sway's, to
    run beside it (it takes the next wayland-N)."""
    name = program = "sway"
    backend = "wayland"

    def start(self, lines=(), outputs=1, disabled=False, xwayland=False, runtime_dir=None):
        nobody = pwd.getpwnam("nobody")
        os.chmod(os.path.dirname(self.folder), 0o711)
        if runtime_dir is None:
            runtime_dir = self.make_runtime_dir()
            os.chown(runtime_dir, nobody.pw_uid, nobody.pw_gid)
        self.runtime_dir = runtime_dir
        told = os.path.join(runtime_dir, "told-" + os.path.basename(self.folder))
        config = os.path.join(self.folder, "sway.conf")
        write(config, "\n".join([
            # Without it no X display of its own: one more X server on the
            # machine beside the other cases' screens.
            "xwayland " + ("enable" if xwayland else "disable"), *lines,
            *(["output * disable"] if disabled else []),
            f"exec {teller(self.folder, told, grant_root=xwayland)}"]) + "\n")
        self.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                  "sway", "-c", config],
                 {"PATH": "/usr/bin:/bin", "HOME": runtime_dir, "XDG_RUNTIME_DIR": runtime_dir,
                  "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
                  "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_HEADLESS_OUTPUTS": str(outputs)}, cwd="/")
        env = self.wait(lambda: read_told(told))
        self.socket = os.path.join(runtime_dir, env["WAYLAND_DISPLAY"])
        self.ipc = env["SWAYSOCK"]
        self.display = env["DISPLAY"] if xwayland else None

    def command(self, text):
        """Runs a sway command, as swaymsg does."""
        with SwayIpc(self.ipc) as ipc:
            ipc.command(text)

    def close_focused(self):
        self.command("kill")


class SwayIpc:
    """A connection to sway's IPC socket: commands and their answers, and
    after a subscription its events, each a JSON object."""
    MAGIC = b"i3-ipc"
    HEADER = struct.Struct("=6sII")
    RUN_COMMAND = 0
    SUBSCRIBE = 2

    def __init__(self, path):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.connect(path)
        self.buffer = b""

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def send(self, kind, payload):
        data = payload.encode()
        self.socket.sendall(self.HEADER.pack(self.MAGIC, len(data), kind) + data)

    def receive(self, deadline, also=None):
        """The next message as (type, object); None when the deadline passes
        first, or when also (a file descriptor, e.g. a pidfd) is readable."""
        while True:
            if len(self.buffer) >= self.HEADER.size:
                magic, length, kind = self.HEADER.unpack_from(self.buffer)
                check(magic == self.MAGIC, "sway's IPC answered something else")
                whole = self.HEADER.size + length
                if len(self.buffer) >= whole:
                    payload = self.buffer[self.HEADER.size:whole]
                    self.buffer = self.buffer[whole:]
                    return kind, json.loads(payload)
            left = deadline - time.monotonic()
            waits = [self.socket] + ([also] if also is not None else [])
            ready = select.select(waits, [], [], left)[0] if left > 0 else []
            if not ready or also in ready:
                return None
            chunk = self.socket.recv(65536)
            check(chunk, "sway closed its IPC connection")
            self.buffer += chunk

    def request(self, kind, payload, seconds=10):
        self.send(kind, payload)
        answer = self.receive(deadline_after(seconds))
        check(answer is not None and answer[0] == kind, f"sway did not answer {payload!r}")
        return answer[1]

    def command(self, text):
        answer = self.request(self.RUN_COMMAND, text)
        check(all(result.get("success") for result in answer),
              f"sway refused {text!r}: {answer}")

    def subscribe(self, events):
        """Once sway has answered, no such event can go unreported."""
        answer = self.request(self.SUBSCRIBE, json.dumps(events))
        check(answer.get("success") is True, f"sway refused the subscription to {events}")

    def event(self, deadline, also=None):
        message = self.receive(deadline, also)
        return None if message is None else message[1]

    def close(self):
        self.socket.close()


class Mutter(Desktop):
    """mutter headless, one virtual monitor of each size, with its
    DisplayConfig on the case's session bus. layout: see apply(); None
    keeps mutter's own. xwayland: mutter starts Xwayland too, and listens on
    wayland-0, where a client finds it without WAYLAND_DISPLAY."""
    name = program = "mutter"
    backend = "wayland"

    def start(self, sizes=("1920x1080",), layout=None, xwayland=False):
        check("DBUS_SESSION_BUS_ADDRESS" in self.env, "mutter needs the case's session bus")
        env = dict(self.env, HOME=self.home(), XDG_RUNTIME_DIR=self.make_runtime_dir())
        if any(scale != int(scale) for scale, _, _ in layout or []):
            # mutter 43 offers fractional scales only as an experiment.
            write(os.path.join(self.home(".config", "glib-2.0", "settings"), "keyfile"),
                  "[org/gnome/mutter]\nexperimental-features=['scale-monitor-framebuffer']\n")
            env["GSETTINGS_BACKEND"] = "keyfile"
        socket_name = "wayland-0" if xwayland else "velkor-mutter"
        self.run(["mutter", "--headless", "--wayland", *([] if xwayland else ["--no-x11"]),
                  f"--wayland-display={socket_name}",
                  *[argument for size in sizes for argument in ("--virtual-monitor", size)]],
                 env)
        if xwayland:
            # Xwayland's display is named in the log; its X authority is in
            # the runtime folder.
            self.display = self.wait(self.x_display)
            self.xauthority = self.wait(lambda: next(iter(glob.glob(
                os.path.join(self.runtime_dir, ".mutter-Xwaylandauth.*"))), None))
        self.socket = self.wait_for_path(os.path.join(self.runtime_dir, socket_name))
        self.bus = session_connection(env)
        self.wait(self.has_display_config)
        if layout is not None:
            self.apply(layout)

    def x_display(self):
        with open(self.log_path, "rb") as f:
            found = re.search(rb"Using public X11 display (:\d+)", f.read())
        return found.group(1).decode() if found else None

    def call(self, method, arguments=None):
        from gi.repository import Gio
        return self.bus.call_sync("org.gnome.Mutter.DisplayConfig",
                                  "/org/gnome/Mutter/DisplayConfig",
                                  "org.gnome.Mutter.DisplayConfig", method, arguments, None,
                                  Gio.DBusCallFlags.NONE, 5000, None).unpack()

    def has_display_config(self):
        try:
            return len(self.call("GetCurrentState")[2]) > 0
        except Exception:  # not on the bus yet
            return False

    def state(self):
        """(serial, monitors, logical monitors) as GetCurrentState gives them."""
        serial, monitors, logical_monitors, _ = self.call("GetCurrentState")
        return serial, monitors, logical_monitors

    def primary(self):
        """The primary's connector and its size as GNOME shows it."""
        _, monitors, logical_monitors = self.state()
        primaries = [lm for lm in logical_monitors if lm[4]]
        check(len(primaries) == 1, f"mutter names {len(primaries)} primaries")
        _, _, _, transform, _, members, _ = primaries[0]
        connector = members[0][0]
        monitor = next(m for m in monitors if m[0][0] == connector)
        _, width, height = current_mode(monitor)
        return connector, ((height, width) if transform % 2 == 1 else (width, height))

    def apply(self, layout):
        """Sets each monitor's (scale, transform, primary), in mutter's
        order, placed left to right in logical pixels; each scale must be one
        mutter offers for the monitor's mode."""
        from gi.repository import GLib
        serial, monitors, _ = self.state()
        check(len(monitors) == len(layout), f"mutter has {len(monitors)} monitors")
        config = []
        x = 0
        for monitor, (scale, transform, primary) in zip(monitors, layout):
            mode_id, width, height = current_mode(monitor)
            scales = next(mode[5] for mode in monitor[1] if mode[0] == mode_id)
            offered = [s for s in scales if abs(s - scale) < 1e-6]
            check(offered, f"mutter offers no scale {scale} for {monitor[0][0]}: {scales}")
            scale = offered[0]
            config.append((x, 0, scale, transform, primary, [(monitor[0][0], mode_id, {})]))
            x += round((height if transform % 2 else width) / scale)
        self.call("ApplyMonitorsConfig",
                  GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})", (serial, 1, config, {})))
        applied = sorted((lm[5][0][0], lm[2], lm[3], lm[4]) for lm in self.state()[2])
        wanted = sorted((c[5][0][0], c[2], c[3], c[4]) for c in config)
        check(applied == wanted, f"mutter applied {applied}, not {wanted}")


def current_mode(monitor):
    """(mode id, width, height) of a monitor of mutter's GetCurrentState."""
    for mode_id, width, height, _, _, _, properties in monitor[1]:
        if properties.get("is-current"):
            return mode_id, width, height
    raise Failure(f"mutter names no current mode for {monitor[0][0]}")


class KWin(Desktop):
    """KWin's virtual backend; options: its --width, --height, --scale and
    --output-count. The installed binary carries a file capability that this
    machine kind refuses to exec; a plain copy of it runs. xwayland: KWin
    starts Xwayland and runs a program named last with DISPLAY and
    XAUTHORITY set, which writes them out; xwayland_scale is kwinrc's
    [Xwayland] Scale, Plasma's "legacy applications scale themselves", with
    which Xwayland reports device pixels."""
    name = "kwin"
    program = "kwin_wayland"
    backend = "wayland"

    def start(self, options=(), xwayland=False, xwayland_scale=""):
        env = dict(self.env, HOME=self.home(), XDG_RUNTIME_DIR=self.make_runtime_dir())
        if xwayland_scale:
            write(os.path.join(self.home(".config"), "kwinrc"),
                  f"[Xwayland]\nScale={xwayland_scale}\n")
        binary = os.path.join(self.folder, "kwin_wayland")
        shutil.copy(shutil.which(self.program), binary)
        told = os.path.join(self.folder, "told")
        program = ["--xwayland", teller(self.folder, told)] if xwayland else []
        self.run([binary, "--virtual", *options, "--socket", "velkor-kwin", *program], env)
        self.socket = self.wait_for_path(os.path.join(self.runtime_dir, "velkor-kwin"))
        if xwayland:
            env = self.wait(lambda: read_told(told))
            self.display, self.xauthority = env["DISPLAY"], env["XAUTHORITY"]
            check(self.display.startswith(":"), f"KWin named the X display {self.display!r}")


class Weston(Desktop):
    """weston, headless or nested in an X display (nested_in, an Xvfb), at
    size and scale; headless, its output turned by transform (weston.ini's:
    rotate-90, flipped-rotate-270, ...). Headless it has no seat (GTK
    complains on stderr); nested it has one, which XTest input reaches.
    Nested, its window gets the X focus once, before any client is there:
    weston takes the keyboard from its client when its window loses the X
    focus, and about one time in thirty here never gave it back."""
    name = program = "weston"
    backend = "wayland"

    def start(self, size=(1920, 1080), scale=1, transform="", nested_in=None):
        check(not (transform and nested_in), "nested weston's output is not turned here")
        env = {"PATH": self.env["PATH"], "HOME": self.home(),
               "XDG_RUNTIME_DIR": self.make_runtime_dir()}
        config = os.path.join(self.folder, "weston.ini")
        write(config, f"[output]\nname=headless\ntransform={transform}\n" if transform else "")
        backend = ["--backend=headless-backend.so"]
        if nested_in is not None:
            env["DISPLAY"] = nested_in.display
            backend = ["--backend=x11-backend.so"]
        self.run(["weston", *backend, f"--width={size[0]}", f"--height={size[1]}",
                  f"--scale={scale}", "--use-pixman", "--socket=velkor-weston", "--idle-time=0",
                  f"--config={config}"], env)
        self.socket = self.wait_for_path(os.path.join(self.runtime_dir, "velkor-weston"))
        self.window = None
        if nested_in is not None:
            self.window = self.wait(lambda: next(iter(xrun(
                nested_in.display, "xdotool", "search", "--onlyvisible", "--class",
                "^Weston Compositor$").stdout.split()), None))
            result = xrun(nested_in.display, "xdotool", "windowfocus", "--sync", self.window)
            check(result.returncode == 0, f"cannot focus weston's window: {result.stderr}")


# --- A stand-in on the session bus -----------------------------------------

class FakeDisplayConfig(Desktop):
    """A stand-in for mutter's DisplayConfig on the case's session bus
    (fake_display_config.py): mode "second" names the second of two outputs
    primary, "silent" never answers, "strange" answers in a shape of its
    own. It records every method call it receives."""
    name = "display-config"
    program = "/usr/bin/python3"

    def start(self, mode="second"):
        check("DBUS_SESSION_BUS_ADDRESS" in self.env, "the stand-in needs the case's session bus")
        self.record = os.path.join(self.folder, "calls")
        self.run(["/usr/bin/python3", os.path.join(HERE, "fake_display_config.py"), mode,
                  self.record], self.env)
        self.wait_for_path(self.record)

    def calls(self):
        """(interface, method) of every call received from others before
        this question: a call of its own, answered only after theirs, puts
        the record in order."""
        from gi.repository import Gio
        if self.bus is None:
            self.bus = session_connection(self.env)
        self.bus.call_sync("org.gnome.Mutter.DisplayConfig", "/", "org.freedesktop.DBus.Peer",
                           "Ping", None, None, Gio.DBusCallFlags.NONE, 5000, None)
        with open(self.record) as f:
            calls = [json.loads(line) for line in f]
        own = self.bus.get_unique_name()
        return [(c["interface"], c["member"]) for c in calls if c["sender"] != own]


def session_connection(env):
    """A connection of this process's own to the session bus env names."""
    from gi.repository import Gio
    return Gio.DBusConnection.new_for_address_sync(
        env["DBUS_SESSION_BUS_ADDRESS"],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


# --- The entry point for scripts -------------------------------------------

def main():
    parser = argparse.ArgumentParser(description="Starts a desktop for a script.")
    parser.add_argument("kind", choices=["xvfb", "sway"])
    parser.add_argument("--size", default="1920x1080", help="Xvfb's screen")
    parser.add_argument("--output", action="append", default=[], help="a line of sway's")
    options = parser.parse_args()
    # It ends with the script that started it.
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    if os.getppid() == 1:
        sys.exit(1)
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, lambda *_: sys.exit(0))
    try:
        with scratch(f"velkor-{options.kind}-") as (work, cleanups):
            if options.kind == "xvfb":
                desktop = Xvfb(work, size=tuple(map(int, options.size.split("x"))))
                env = {"DISPLAY": desktop.display}
            else:
                desktop = Sway(work, lines=options.output)
                env = {"WAYLAND_DISPLAY": desktop.socket, "SWAYSOCK": desktop.ipc}
            cleanups.append(desktop.close)
            print(" ".join(f"{name}={shlex.quote(value)}" for name, value in env.items()),
                  flush=True)
            desktop.process.wait()
            print(f"{options.kind} ended", file=sys.stderr)
    except (Failure, Skipped) as failure:
        sys.exit(f"{options.kind}: {failure}")


if __name__ == "__main__":
    main()
