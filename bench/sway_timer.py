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

It speaks sway's IPC protocol itself rather than through swaymsg, so that the
subscription is known to be in place before the program starts.
"""

import argparse
import json
import os
import select
import signal
import socket
import struct
import sys
import time


def fail(message, code=2):
    print(f"sway_timer: {message}", file=sys.stderr)
    sys.exit(code)


class Ipc:
    """A connection to sway's IPC socket: messages and replies, and after a
    subscription the events, each a JSON object."""

    MAGIC = b"i3-ipc"
    HEADER = struct.Struct("=6sII")
    RUN_COMMAND = 0
    SUBSCRIBE = 2

    def __init__(self, path):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.connect(path)
        self.buffer = b""

    def send(self, kind, payload):
        data = payload.encode()
        self.socket.sendall(self.HEADER.pack(self.MAGIC, len(data), kind) + data)

    def receive(self, deadline, child=None):
        """The next message as (type, object); None when the deadline passes
        first, or when the child's pidfd says it has ended."""
        while True:
            if len(self.buffer) >= self.HEADER.size:
                magic, length, kind = self.HEADER.unpack_from(self.buffer)
                if magic != self.MAGIC:
                    fail("sway's IPC answered something else")
                whole = self.HEADER.size + length
                if len(self.buffer) >= whole:
                    payload = self.buffer[self.HEADER.size:whole]
                    self.buffer = self.buffer[whole:]
                    return kind, json.loads(payload)
            left = deadline - time.monotonic()
            waits = [self.socket] + ([child] if child is not None else [])
            ready = select.select(waits, [], [], left)[0] if left > 0 else []
            if not ready or child in ready:
                return None
            chunk = self.socket.recv(65536)
            if not chunk:
                fail("sway closed its IPC connection")
            self.buffer += chunk

    def request(self, kind, payload, timeout=10):
        self.send(kind, payload)
        answer = self.receive(time.monotonic() + timeout)
        if answer is None or answer[0] != kind:
            fail(f"sway did not answer {payload!r}: {answer}")
        return answer[1]

    def close(self):
        self.socket.close()


class Events(Ipc):
    """sway's window events, as swaymsg -t subscribe '["window"]' shows them."""

    def __init__(self, path):
        super().__init__(path)
        # Once sway has answered, no window of the program can go unreported.
        if self.request(self.SUBSCRIBE, '["window"]').get("success") is not True:
            fail("sway refused the subscription")

    def next(self, deadline, child=None):
        message = self.receive(deadline, child)
        return None if message is None else message[1]


def ended(pid):
    """(status, rusage) once the program has ended, or None while it runs."""
    got, status, usage = os.wait4(pid, os.WNOHANG)
    return (status, usage) if got == pid else None


def main():
    parser = argparse.ArgumentParser(description="Times a program's window on sway.")
    parser.add_argument("--ipc", required=True, help="sway's IPC socket")
    parser.add_argument("--title", default="", help="the window must carry this title")
    parser.add_argument("--timeout", type=float, default=30, help="seconds for each wait")
    parser.add_argument("--status", type=int, default=0,
                        help="the exit status of a program whose window is closed (default 0)")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not command:
        fail("no program given")

    events = Events(options.ipc)
    started = time.monotonic()
    # A session of its own, so that a timeout also ends what it started.
    pid = os.posix_spawnp(command[0], command, os.environ, setsid=True)
    child = os.pidfd_open(pid)
    end = None
    try:
        # start -> sway's new window
        window = None
        while window is None:
            event = events.next(started + options.timeout, child)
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
            event = events.next(deadline)
            if event is None:
                break
            container = event.get("container") or {}
            if container.get("id") == window["id"] and container.get("name"):
                title = container["name"]

        commands = Ipc(options.ipc)
        answer = commands.request(Ipc.RUN_COMMAND, f"[con_id={window['id']}] kill")
        closed = time.monotonic()
        commands.close()
        if not all(result.get("success") for result in answer):
            fail(f"sway could not close the window: {answer}")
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
