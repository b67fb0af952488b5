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

import glob
import os
import pwd
import shutil
import subprocess
import sys
import time
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from harness import (EN_SENTENCE, EN_TITLE, Failure, Skipped,  # noqa: E402
                     base_environment, check, deadline_after, ended_quietly, held_open, log,
                     open_session_bus, poll_until, press_ok, report, run_harness,
                     scratch, shown_report, start_velkor, stop)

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
    # mutter only: "primary_not_first" checks that mutter's primary is not
    # the monitor it lists first; "apply" moves the primary first;
    # "fractional" gives the one monitor a fractional scale.
    mutter: str = ""
    dismiss: str = "action"  # "action" (OK's accessible action) or "compositor"
    # sway only: how many headless outputs, and a stand-in for mutter's
    # DisplayConfig on the bus: "second" names the second output primary,
    # "silent" never answers, "strange" answers in a shape of its own.
    outputs: int = 1
    display_config: str = ""


def sway(line, size, dismiss="action"):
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
    "mutter_primary_not_first": Case(
        "mutter", ["1920x1080", "2560x1440"], mutter="primary_not_first"),
    # The primary moved to the first monitor, turned a quarter.
    "mutter_primary_applied_rotated": Case(
        "mutter", ["1920x1080", "2560x1440"], mutter="apply"),
    # GDK would say 2048 x 1280 at scale 2.
    "mutter_fractional_scale": Case("mutter", ["2560x1600"], mutter="fractional"),
    # Measured on KWin 5.27: GDK says 2880 x 1800 at scale 2.
    "kwin_scale_1_5": Case(
        "kwin", ["--width", "2880", "--height", "1800", "--scale", "1.5"], (4320, 2700)),
    "kwin_two_outputs_scale_1_25": Case(
        "kwin", ["--width", "2560", "--height", "1600", "--scale", "1.25", "--output-count", "2"],
        (3200, 2000)),
}


# --- Compositors -------------------------------------------------------------

def wait_for(name, process, probe, log_path, seconds=20):
    """probe's answer once it has one. A compositor that is installed (each
    checks that first) but does not start fails the case: no reason to skip."""
    end = deadline_after(seconds)
    while True:
        found = probe()
        if found:
            return found
        if process.poll() is not None or time.monotonic() > end:
            stop(process)
            with open(log_path, "rb") as f:
                tail = f.read()[-600:].decode(errors="replace")
            raise Failure(f"{name} did not start: {tail.strip()}")
        time.sleep(0.05)


def wait_for_socket(name, process, pattern, log_path):
    """The first socket matching pattern, once the compositor has made it."""
    return wait_for(name, process,
                    lambda: next((path for path in glob.glob(pattern)
                                  if not path.endswith(".lock")), None),
                    log_path)


class Sway:
    """sway refuses to run as root: it runs as nobody, in a runtime folder of
    its own; velkor, as root, still reaches its socket."""

    def __init__(self, work, lines, outputs=1):
        if shutil.which("sway") is None:
            raise Skipped("sway is not installed")
        nobody = pwd.getpwnam("nobody")
        os.chmod(work, 0o711)
        self.runtime_dir = os.path.join(work, "sway-runtime")
        os.makedirs(self.runtime_dir, mode=0o700)
        os.chown(self.runtime_dir, nobody.pw_uid, nobody.pw_gid)
        config = os.path.join(work, "sway.conf")
        with open(config, "w") as f:
            # No X server of its own: velkor speaks Wayland here, and an
            # Xwayland display would be one more X display on the machine
            # beside the other cases' screens.
            f.write("\n".join(["xwayland disable", *lines]) + "\n")
        os.chmod(config, 0o644)
        self.log_path = os.path.join(work, "sway.log")
        self.log = open(self.log_path, "wb")
        env = {"PATH": "/usr/bin:/bin", "HOME": self.runtime_dir,
               "XDG_RUNTIME_DIR": self.runtime_dir, "WLR_BACKENDS": "headless",
               "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1",
               "WLR_HEADLESS_OUTPUTS": str(outputs)}
        self.process = subprocess.Popen(
            ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
             "sway", "-c", config], env=env, stdout=self.log, stderr=self.log, cwd="/")
        self.socket = wait_for_socket("sway", self.process,
                                      os.path.join(self.runtime_dir, "wayland-*"), self.log_path)
        self.ipc = wait_for_socket("sway", self.process,
                                   os.path.join(self.runtime_dir, "sway-ipc.*"), self.log_path)

    def close_focused(self):
        result = subprocess.run(["swaymsg", "-s", self.ipc, "kill"], capture_output=True,
                                text=True, timeout=10)
        check(result.returncode == 0, f"swaymsg kill failed: {result.stderr}")

    def close(self):
        stop(self.process)
        self.log.close()


# A stand-in for mutter's DisplayConfig, run as its own process on the bus.
FAKE_DISPLAY_CONFIG = r"""
import sys
from gi.repository import Gio, GLib
mode = sys.argv[1]
STATE = "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})"
out = "".join(f'<arg direction="out" type="{t}"/>' for t in
              (["s"] if mode == "strange" else
               ["u", "a((ssss)a(siiddada{sv})a{sv})", "a(iiduba(ssss)a{sv})", "a{sv}"]))
xml = ('<node><interface name="org.gnome.Mutter.DisplayConfig">'
       f'<method name="GetCurrentState">{out}</method></interface></node>')
def monitor(connector, width, height):
    return ((connector, "Vendor", "Product", "0"),
            [(f"{width}x{height}", width, height, 60.0, 1.0, [1.0],
              {"is-current": GLib.Variant("b", True)})], {})
def logical(x, primary, connector):
    return (x, 0, 1.0, 0, primary, [(connector, "Vendor", "Product", "0")], {})
pending = []
def called(connection, sender, path, interface, method, parameters, invocation):
    if mode == "silent":
        pending.append(invocation)  # never answered
    elif mode == "strange":
        invocation.return_value(GLib.Variant("(s)", ("HEADLESS-2",)))
    else:
        invocation.return_value(GLib.Variant(
            STATE,
            (1, [monitor("HEADLESS-1", 2560, 1440), monitor("HEADLESS-2", 1600, 1200)],
             [logical(0, False, "HEADLESS-1"), logical(2560, True, "HEADLESS-2")], {})))
loop = GLib.MainLoop()
def bus_acquired(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
    connection.register_object("/org/gnome/Mutter/DisplayConfig", info, called, None, None)
def name_acquired(connection, name):
    print("ready", flush=True)
Gio.bus_own_name(Gio.BusType.SESSION, "org.gnome.Mutter.DisplayConfig",
                 Gio.BusNameOwnerFlags.NONE, bus_acquired, name_acquired,
                 lambda *_: loop.quit())
loop.run()
"""


class FakeDisplayConfig:
    def __init__(self, work, env, mode):
        self.log = open(os.path.join(work, "display-config.log"), "wb")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-c", FAKE_DISPLAY_CONFIG, mode], env=env,
            stdout=subprocess.PIPE, stderr=self.log)
        line = self.process.stdout.readline()
        if line.strip() != b"ready":
            stop(self.process)
            raise Failure("the stand-in for mutter's DisplayConfig did not start")

    def close(self):
        stop(self.process)
        self.process.stdout.close()
        self.log.close()


class Mutter:
    """mutter alone, on a socket of its own name; MutterWithXwayland
    (xwayland_e2e.py) changes its X11 options, socket and start."""
    x11_options = ["--no-x11"]
    socket_name = "velkor-mutter"

    def __init__(self, work, env, sizes, fractional=False):
        if shutil.which("mutter") is None:
            raise Skipped("mutter is not installed")
        if fractional:
            # mutter 43 offers fractional scales only as an experiment.
            settings = os.path.join(env["HOME"], ".config", "glib-2.0", "settings")
            os.makedirs(settings, exist_ok=True)
            with open(os.path.join(settings, "keyfile"), "w") as f:
                f.write("[org/gnome/mutter]\n"
                        "experimental-features=['scale-monitor-framebuffer']\n")
            env = dict(env, GSETTINGS_BACKEND="keyfile")
        self.log_path = os.path.join(work, "mutter.log")
        self.log = open(self.log_path, "wb")
        self.runtime_dir = env["XDG_RUNTIME_DIR"]
        monitors = [argument for size in sizes for argument in ("--virtual-monitor", size)]
        self.process = subprocess.Popen(
            ["mutter", "--headless", "--wayland", *self.x11_options,
             f"--wayland-display={self.socket_name}", *monitors],
            env=env, stdout=self.log, stderr=self.log, cwd=work)
        self.socket = os.path.join(self.runtime_dir, self.socket_name)
        self.wait_started()
        from gi.repository import Gio
        self.bus = Gio.DBusConnection.new_for_address_sync(
            env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        poll_until("mutter's DisplayConfig", self.has_display_config, 20)

    def wait_started(self):
        wait_for_socket("mutter", self.process, self.socket, self.log_path)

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
        serial, monitors, logical_monitors, _ = self.call("GetCurrentState")
        return serial, monitors, logical_monitors

    def close(self):
        self.bus.close_sync(None)
        stop(self.process)
        self.log.close()


def current_mode(monitor):
    for mode_id, width, height, _, _, _, properties in monitor[1]:
        if properties.get("is-current"):
            return mode_id, width, height
    raise Failure(f"mutter names no current mode for {monitor[0][0]}")


def mutter_primary(mutter):
    """The primary's connector and its size as GNOME shows it."""
    _, monitors, logical_monitors = mutter.state()
    primaries = [lm for lm in logical_monitors if lm[4]]
    check(len(primaries) == 1, f"mutter names {len(primaries)} primaries")
    _, _, _, transform, _, members, _ = primaries[0]
    connector = members[0][0]
    monitor = next(m for m in monitors if m[0][0] == connector)
    _, width, height = current_mode(monitor)
    size = (height, width) if transform % 2 == 1 else (width, height)
    return connector, size


def mutter_apply_primary_first(mutter):
    """Makes the first monitor the primary, turned 90 degrees, placed left."""
    from gi.repository import GLib
    serial, monitors, _ = mutter.state()
    check(len(monitors) == 2, f"mutter has {len(monitors)} monitors")
    first, second = monitors
    first_mode, _, first_height = current_mode(first)
    second_mode, _, _ = current_mode(second)
    config = [
        (0, 0, 1.0, 1, True, [(first[0][0], first_mode, {})]),
        (first_height, 0, 1.0, 0, False,
         [(second[0][0], second_mode, {})]),
    ]
    mutter.call("ApplyMonitorsConfig",
                GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})", (serial, 1, config, {})))
    return first[0][0]


def mutter_apply_fractional(mutter):
    """Gives the one monitor a fractional scale that mutter offers for it."""
    from gi.repository import GLib
    serial, monitors, _ = mutter.state()
    check(len(monitors) == 1, f"mutter has {len(monitors)} monitors")
    connector = monitors[0][0][0]
    mode_id = current_mode(monitors[0])[0]
    scales = next(mode[5] for mode in monitors[0][1] if mode[0] == mode_id)
    fractional = [scale for scale in scales if scale != int(scale)]
    check(fractional, f"mutter offers no fractional scale for {connector}: {scales}")
    scale = 1.25 if 1.25 in fractional else fractional[0]
    config = [(0, 0, scale, 0, True, [(connector, mode_id, {})])]
    mutter.call("ApplyMonitorsConfig",
                GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})", (serial, 1, config, {})))
    applied = mutter.state()[2][0][2]
    check(applied == scale, f"mutter's scale is {applied}, not {scale}")
    return scale


class KWin:
    """The installed binary carries a file capability that this machine kind
    refuses to exec; a plain copy of it runs. A program given last is started
    by KWin once it runs (with DISPLAY set, where KWin starts Xwayland)."""

    def __init__(self, work, env, options, program=()):
        if not os.path.exists("/usr/bin/kwin_wayland"):
            raise Skipped("kwin_wayland is not installed")
        binary = os.path.join(work, "kwin_wayland")
        shutil.copy("/usr/bin/kwin_wayland", binary)
        self.log_path = os.path.join(work, "kwin.log")
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            [binary, "--virtual", *options, "--socket", "velkor-kwin", *program],
            env=env, stdout=self.log, stderr=self.log, cwd=work)
        self.socket = wait_for_socket("kwin", self.process,
                                      os.path.join(env["XDG_RUNTIME_DIR"], "velkor-kwin"),
                                      self.log_path)

    def close(self):
        stop(self.process)
        self.log.close()


# --- One case ----------------------------------------------------------------

def run_case(name, case, command):
    with scratch(f"velkor-wayland-{name}-") as (work, cleanups):
        env = base_environment(work)
        env["LANG"] = "en_US.UTF-8"
        open_session_bus(work, env, cleanups)

        compositor_runtime = os.path.join(work, "compositor-runtime")
        os.makedirs(compositor_runtime, mode=0o700)
        compositor_env = dict(env, XDG_RUNTIME_DIR=compositor_runtime)
        expected_size = case.size
        if case.compositor == "sway":
            compositor = Sway(work, case.setup, case.outputs)
        elif case.compositor == "mutter":
            compositor = Mutter(work, compositor_env, case.setup, case.mutter == "fractional")
        else:
            compositor = KWin(work, compositor_env, case.setup)
        cleanups.append(compositor.close)
        if case.display_config:
            fake = FakeDisplayConfig(work, env, case.display_config)
            cleanups.append(fake.close)

        if case.compositor == "mutter":
            if case.mutter == "apply":
                moved = mutter_apply_primary_first(compositor)
                connector, expected_size = mutter_primary(compositor)
                check(connector == moved, f"the primary stayed on {connector}, not {moved}")
            elif case.mutter == "fractional":
                scale = mutter_apply_fractional(compositor)
                connector, expected_size = mutter_primary(compositor)
                log(f"mutter's scale: {scale}")
            else:
                connector, expected_size = mutter_primary(compositor)
                first = compositor.state()[1][0][0][0]
                check(connector != first, f"mutter's primary {connector} is its first monitor")
            log(f"mutter's primary: {connector}, {expected_size[0]} x {expected_size[1]}")
        check(expected_size in TEXTS, f"no text known for {expected_size}")

        # velkor's own runtime folder stays empty; the socket is named in full.
        runtime_dir = os.path.join(work, "runtime")
        os.makedirs(runtime_dir, mode=0o700)
        env.update(XDG_RUNTIME_DIR=runtime_dir, WAYLAND_DISPLAY=compositor.socket,
                   GDK_BACKEND="wayland")
        process, stdout_path, stderr_path = start_velkor(command, env, work, cleanups)

        # None of these compositors draws the title bar; the box draws its own.
        shown = shown_report(process, EN_TITLE, [EN_TITLE, TEXTS[expected_size]])
        texts = shown["texts"]
        log(f"the box shows {texts[-1].splitlines()[0]!r}")
        held_open(process)
        if case.dismiss == "compositor":
            compositor.close_focused()
        else:
            press_ok(shown)
        ended_quietly(process, stdout_path, stderr_path, 0)


def run(options):
    if os.geteuid() != 0:
        raise Skipped("the compositors are started as root or, for sway, as nobody")
    run_case(options.case, CASES[options.case], options.command)


if __name__ == "__main__":
    run_harness(__doc__, CASES, run)
