#!/usr/bin/python3
"""sway_timer: starts a program on a running sway, times how long it takes
until sway reports its new window (swaymsg -t subscribe '["window"]'), closes
that window through sway and times how long the program then takes to end,
with its peak resident memory. The Wayland counterpart of box_timer.

  sway_timer.py --ipc SOCKET [--title TEXT] [--timeout SECONDS] [--status CODE]
                -- PROGRAM [ARGUMENT...]

Prints one line as box_timer does: map_ms=... exit_ms=... total_ms=...
cpu_ms=... maxrss_kb=... status=... retries=0 title="...", exit_ms counted
from sway's answer to the close command. Exits 0 when the window appeared with the wanted
title, was closed and the program exited with status CODE (default 0; zenity
--info ends with 1 when its window is closed rather than answered).

It speaks sway's IPC protocol itself (tests/support/desktops.py) rather
than through swaymsg, so that the subscription is known to be in place
before the program starts.
"""

import argparse
import os
import select
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from desktops import SwayIpc  # noqa: E402
from harness import Failure  # noqa: E402


def fail(message, code=2):
    print(f"sway_timer: {message}", file=sys.stderr)
    sys.exit(code)


def ended(pid):
    """(status, rusage) once the program has ended, or None while it runs."""
    got, status, usage = os.wait4(pid, os.WNOHANG)
    return (status, usage) if got == pid else None


def main():
    parser = argparse.ArgumentParser(description="Times a program's window on sway.")
    parser.add_argument("--ipc", default=os.environ.get("SWAYSOCK"),
                        help="sway's IPC socket (default: SWAYSOCK)")
    parser.add_argument("--title", default="", help="the window must carry this title")
    parser.add_argument("--timeout", type=float, default=30, help="seconds for each wait")
    parser.add_argument("--status", type=int, default=0,
                        help="the exit status of a program whose window is closed (default 0)")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not command:
        fail("no program given")
    if not options.ipc:
        fail("no IPC socket given")
    try:
        return timed(options, command)
    except Failure as failure:
        fail(str(failure))


def timed(options, command):
    events = SwayIpc(options.ipc)
    events.subscribe(["window"])
    started = time.monotonic()
    # A session of its own, so that a timeout also ends what it started.
    pid = os.posix_spawnp(command[0], command, os.environ, setsid=True)
    child = os.pidfd_open(pid)
    end = None
    try:
        # start -> sway's new window
        window = None
        while window is None:
            event = events.event(started + options.timeout, child)
            if event is None:
                end = ended(pid)
                if end is not None:
                    fail(f"the program ended (status {end[0]}) before its window", 1)
                fail("timed out waiting for the window")
            container = event.get("container") or {}
            if event.get("change") == "new" and container.get("pid") == pid:
                mapped = time.monotonic()
                window = container
        # The title may follow the window in an event of its own.
        title = window.get("name") or ""
        deadline = mapped + options.timeout
        while options.title and title != options.title:
            event = events.event(deadline)
            if event is None:
                break
            container = event.get("container") or {}
            if container.get("id") == window["id"] and container.get("name"):
                title = container["name"]

        with SwayIpc(options.ipc) as commands:
            commands.command(f"[con_id={window['id']}] kill")
            closed = time.monotonic()
        if not select.select([child], [], [], options.timeout)[0]:
            fail("the program did not end after its window was closed")
        finished = time.monotonic()
        end = ended(pid)
    finally:
        if end is None:
            os.killpg(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        events.close()

    status, usage = end
    code = os.waitstatus_to_exitcode(status)
    code = code if code >= 0 else 128 - code
    print(f"map_ms={(mapped - started) * 1e3:.2f} exit_ms={(finished - closed) * 1e3:.2f} "
          f"total_ms={(finished - started) * 1e3:.2f} "
          f"cpu_ms={(usage.ru_utime + usage.ru_stime) * 1e3:.2f} maxrss_kb={usage.ru_maxrss} "
          f"status={code} retries=0 title=\"{title}\"")
    if options.title and title != options.title:
        fail(f'the window is titled "{title}", not "{options.title}"', 1)
    return 0 if code == options.status else 1


if __name__ == "__main__":
    sys.exit(main())
