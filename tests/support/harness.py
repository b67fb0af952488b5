"""What the harnesses that run the real program share: the case runner and
its command line, failures, waiting, stopping processes, a virtual X screen of
its own for each case, and finding the box's window there."""

import argparse
import os
import re
import signal
import subprocess
import sys
import time

SKIP = 77  # CTest's SKIP_RETURN_CODE for every harness
EN_TITLE = "Tesk-Velkor 1.01"
SV_TITLE = "Velkor 1.01"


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


def stop(process, grace=3):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


# The one starter of virtual screens, shared with the scripts.
XVFB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "xvfb.sh")


class Xvfb:
    def __init__(self, work, size=(1920, 1080)):
        read_end, write_end = os.pipe()
        self.log = open(os.path.join(work, "xvfb.log"), "wb")
        # The script execs the server, so this process is Xvfb itself.
        self.process = subprocess.Popen(
            [XVFB, f"{size[0]}x{size[1]}", str(write_end)],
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


def run_harness(doc, cases, run, options=()):
    """The command line of every harness, and the process's exit code:

        HARNESS --list                      the case names, separated by ';'
        HARNESS --velkor PATH [OPTIONS] CASE
    run(options) runs the chosen case, options.case; options names further
    (flag, help, required) arguments. 0 passed, 1 failed, SKIP skipped, and
    a CTest timeout (SIGTERM) still runs the cleanups."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--list", action="store_true", help="print the case names")
    parser.add_argument("--velkor", help="the program under test")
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
    parsed.velkor = os.path.abspath(parsed.velkor)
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
