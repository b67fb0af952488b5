#!/usr/bin/python3
"""The real velkor binary in a hostile environment, under tracers and under memcheck.

Each case runs velkor as a child process, on its own Xvfb with a session bus
of its own where it needs a display, finds the box through the accessibility
tree, reads its title, dismisses it through its OK button and checks how the
process ended: its exit code, that it was not ended by a signal, and what it
wrote.

    VELKOR_TITLES=BUILD/box-titles.txt real_process.py --velkor PATH [--suppressions FILE] CASE
    real_process.py --list
Exit codes: 0 passed, 1 failed, 77 skipped (the reason is printed).
"""

import os
import re
import resource
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktops import Xvfb  # noqa: E402
from harness import (EN_TITLE, SV_TITLE, Failure, Skipped, case_environment,  # noqa: E402
                     check, ended, fault_report, log, open_session_bus, read_text,
                     run_harness, scratch, show_once, start_velkor, wait_for_box)

NO_DISPLAY_REPORT = fault_report("InvalidOperationFault", "Invalid floating point operation")


def screen(work, cleanups):
    """An X screen and a session bus of the case's own, as the environment
    that names them."""
    xvfb = Xvfb(work)
    cleanups.append(xvfb.close)
    bus = open_session_bus(work, {}, cleanups)
    return {"DISPLAY": xvfb.display, "DBUS_SESSION_BUS_ADDRESS": bus.address}


def show_and_dismiss(options, work, cleanups, desktop, args, title, seconds=20,
                     command_prefix=(), preexec=None, **env):
    """Runs velkor on desktop (see screen) with env's changes; its box must
    be titled title, and once dismissed it must end with exit code 0,
    silently. Returns how long the box took to show."""
    _, shown_after, code, stdout, stderr = show_once(
        [*command_prefix, options.velkor, *args], case_environment(work, **{**desktop, **env}),
        work, cleanups, title, seconds, preexec)
    check(code == 0, f"exit code {code} after the box was dismissed, expected 0")
    check(stdout == "" and stderr == "", f"velkor wrote {stdout!r} and {stderr!r}")
    return shown_after


# --- The cases ----------------------------------------------------------------

def hostile_locales(options, work, cleanups):
    """Locale variables that name nothing usable: English, or Swedish exactly
    when the name says Swedish (Sweden), and the run ends normally."""
    cases = [
        ({"LANG": "garbage!!"}, EN_TITLE),
        ({"LANG": b"\xe5\xe4\xf6_\x01.UTF-8"}, EN_TITLE),  # not even UTF-8
        ({"LANG": "xx_YY.UTF-8"}, EN_TITLE),          # well formed, not installed
        ({"LANG": "sv_SE.KOI8-R"}, SV_TITLE),         # Swedish (Sweden), not installed
        ({"LANG": "sv_SE.UTF-8", "LC_ALL": "C"}, EN_TITLE),
        ({"LANG": None, "LC_ALL": "C", "LC_MESSAGES": "sv_SE.UTF-8"}, EN_TITLE),
        ({"LANG": "", "LC_ALL": ""}, EN_TITLE),       # set and empty counts as unset
        ({"LANG": None, "LC_MESSAGES": "sv_SE.UTF-8", "LC_NUMERIC": "garbage"}, SV_TITLE),
    ]
    desktop = screen(work, cleanups)
    for env, title in cases:
        log(f"  {env} -> {title}")
        show_and_dismiss(options, work, cleanups, desktop, [], title, **env)


def invalid_utf8_arguments(options, work, cleanups):
    """Bytes that do not decode never match a switch, and never stop the
    arguments after them from matching."""
    cases = [
        ("en_US.UTF-8", [b"/SWEDISH\xff", b"\xc0\xafSWEDISH", b"/SWE\xed\xa0\x80DISH"], EN_TITLE),
        ("en_US.UTF-8", [b"\xff\xfe\xfd", b"\xf4\x90\x80\x80", b"/swedish"], SV_TITLE),
        ("sv_SE.UTF-8", [b"\x80", b"\xe2\x82", b"/ENGLISH"], EN_TITLE),
        ("C", [b"/SWEDISH\xe9"], EN_TITLE),
        ("C", [b"\xe9\xff", b"/Swedish"], SV_TITLE),
        ("sv_SE.ISO-8859-15", [b"\xe5\xe4\xf6\xa4", b"/english"], EN_TITLE),
        ("ja_JP.EUC-JP", [b"\xff/SWEDISH", b"\x8e", b"/SWEDISH"], SV_TITLE),
    ]
    desktop = screen(work, cleanups)
    for lang, args, title in cases:
        log(f"  LANG={lang} {args} -> {title}")
        show_and_dismiss(options, work, cleanups, desktop, args, title, LANG=lang)


def unlimited_stack():
    resource.setrlimit(resource.RLIMIT_STACK, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


def most_arguments(length, env):
    """How many arguments of length bytes one exec takes with an unlimited
    stack (Linux allows a quarter of the stack limit, at most 6 MiB)."""
    def fits(n):
        try:
            subprocess.run(["/bin/true"] + ["x" * length] * n, env=env, preexec_fn=unlimited_stack,
                           check=True)
            return True
        except OSError:
            return False
    low, high = 1, 1 << 17
    while low < high:
        middle = (low + high + 1) // 2
        if fits(middle):
            low = middle
        else:
            high = middle - 1
    return low


def argument_flood(options, work, cleanups):
    """As many 1 KiB arguments as one exec can carry, the switch last."""
    desktop = screen(work, cleanups)
    length = 1023  # and its NUL: 1 KiB each
    count = most_arguments(length, case_environment(work, **desktop)) - 2  # a longer name
    args = [(("/swedish" if i % 2 else "/ENGLISH") + chr(ord("a") + i % 26) * length)[:length]
            for i in range(count - 1)] + ["/SWEDISH"]
    baseline = show_and_dismiss(options, work, cleanups, desktop, ["/SWEDISH"], SV_TITLE,
                                preexec=unlimited_stack)
    flooded = show_and_dismiss(options, work, cleanups, desktop, args, SV_TITLE, seconds=60,
                               preexec=unlimited_stack)
    log(f"[ measured ] {count} arguments of 1 KiB in one exec: box shown {flooded:.2f} s after "
        f"the start, {baseline:.2f} s with one argument")


def without_display(options, work, cleanups, command_prefix=(), seconds=20, **env):
    """Runs velkor where no display is to be had: (exit code, stdout, stderr)."""
    process, stdout_path, stderr_path = start_velkor(
        [*command_prefix, options.velkor], case_environment(work, **env), work, cleanups)
    return ended(process, stdout_path, stderr_path, seconds, "its start")


def no_display(options, work, cleanups):
    """No display to be had: the fault report on stderr, exit code 1, at once."""
    free = next(n for n in range(4242, 4342) if not os.path.exists(f"/tmp/.X11-unix/X{n}")
                and not os.path.exists(f"/tmp/.X{n}-lock"))
    cases = [
        {"DISPLAY": f":{free}"},
        {"DISPLAY": "not a display"},
        {"DISPLAY": ""},
        {"DISPLAY": None},
        {"DISPLAY": None, "WAYLAND_DISPLAY": "no-such-socket", "GDK_BACKEND": "wayland"},
    ]
    for env in cases:
        log(f"  {env}")
        code, stdout, stderr = without_display(options, work, cleanups, **env)
        check(code == 1, f"exit code {code}, expected 1")
        check(stdout == "", f"velkor wrote to stdout: {stdout!r}")
        check(re.fullmatch(NO_DISPLAY_REPORT, stderr) is not None,
              f"stderr was {stderr!r}, expected the fault report")


def under_tracers(options, work, cleanups):
    """No display, and the run watched by a tracer or a debugger: none of them
    makes the report step aside. It ends as without one, with the report on
    stderr and exit code 1, not in std::terminate."""
    trace_log = os.path.join(work, "trace.log")
    inferior_err = os.path.join(work, "inferior.stderr")
    def ltrace_status(code, out):
        found = re.search(r"\+\+\+ exited \(status (\d+)\) \+\+\+", read_text(trace_log))
        return int(found.group(1)) if found else None

    tracers = {
        # Each: the command prefix, where the program's stderr ends up, and
        # the program's exit code as the tracer saw it, None when its own
        # record shows it never watched the run.
        "strace": (["strace", "-f", "-o", trace_log], None,
                   lambda code, out: code if "exit_group(" in read_text(trace_log) else None),
        # ltrace ends with 0 whatever the program did; its record has the code.
        "ltrace": (["ltrace", "-f", "-o", trace_log], None, ltrace_status),
        # So does gdb -batch, unless told to quit with the program's code. The
        # program's stderr goes to a file of its own, apart from gdb's warnings.
        "gdb": (["gdb", "-nx", "-batch", "-ex", f"run 2>{inferior_err}",
                 "-ex", "quit $_exitcode", "--args"], inferior_err,
                lambda code, out: code if "[Inferior 1 (process" in out else None),
    }
    present = [name for name in tracers if shutil.which(name) is not None]
    if not present:
        raise Skipped("none of " + ", ".join(tracers) + " is installed")
    for name in tracers:
        if name not in present:
            log(f"  {name} is not installed: left out")
    for name in present:
        prefix, err_path, exit_code = tracers[name]
        log(f"  under {name}")
        for path in (trace_log, inferior_err):
            if os.path.exists(path):
                os.remove(path)
        code, stdout, stderr = without_display(options, work, cleanups, prefix, 120,
                                               DISPLAY=None)
        code = exit_code(code, stdout)
        program_stderr = stderr if err_path is None else read_text(err_path)
        check(code is not None, f"{name} did not watch the run (ptrace not allowed?): "
                                f"stdout {stdout!r}, stderr {stderr!r}")
        check(code == 1, f"exit code {code} under {name}, expected 1; stderr {program_stderr!r}")
        check(re.fullmatch(NO_DISPLAY_REPORT, program_stderr) is not None,
              f"stderr under {name} was {program_stderr!r}, expected the fault report")


def display_lost(options, work, cleanups):
    """The X server goes away while the box is shown: velkor ends promptly,
    with a non-zero exit code and not by a signal."""
    bus = open_session_bus(work, {}, cleanups)
    for how in (signal.SIGKILL, signal.SIGTERM):
        log(f"  the server ended by {how.name}")
        xvfb = Xvfb(work)
        cleanups.append(xvfb.close)
        process, stdout_path, stderr_path = start_velkor(
            [options.velkor], case_environment(work, DISPLAY=xvfb.display,
                                               DBUS_SESSION_BUS_ADDRESS=bus.address),
            work, cleanups)
        check(wait_for_box(process).name == EN_TITLE, "the box is not velkor's English one")
        xvfb.process.send_signal(how)
        xvfb.process.wait(10)
        xvfb.close()
        code, _, _ = ended(process, stdout_path, stderr_path, 15, "the display went")
        check(code != 0, "exit code 0 although the box was never dismissed")
        check(not os.path.exists(os.path.join(work, "core")), "velkor left a core dump")


def memcheck(options, work, cleanups):
    """A whole run under memcheck, box shown and dismissed, and the fault
    report without a display: no invalid access, nothing of ours lost."""
    if shutil.which("valgrind") is None:
        raise Skipped("valgrind is not installed")
    log_path = os.path.join(work, "memcheck.log")
    prefix = ["valgrind", "--error-exitcode=99", "--leak-check=full",
              "--errors-for-leak-kinds=definite", "--show-leak-kinds=definite",
              "--num-callers=40", f"--log-file={log_path}"]
    if options.suppressions:
        prefix.append(f"--suppressions={os.path.abspath(options.suppressions)}")
    # GLib's own caches otherwise look like leaks to memcheck.
    env = {"G_SLICE": "always-malloc", "G_DEBUG": "gc-friendly"}

    desktop = screen(work, cleanups)
    try:
        show_and_dismiss(options, work, cleanups, desktop, [], EN_TITLE, seconds=120,
                         command_prefix=prefix, **env)
        report = read_text(log_path)
        check("ERROR SUMMARY: 0 errors" in report, "memcheck found errors:\n" + report)

        code, _, stderr = without_display(options, work, cleanups, prefix, 120, DISPLAY=None,
                                          **env)
        report = read_text(log_path)
        check(code == 1, f"exit code {code} without a display, expected 1\n" + report)
        check("ERROR SUMMARY: 0 errors" in report, "memcheck found errors:\n" + report)
        check(re.fullmatch(NO_DISPLAY_REPORT, stderr) is not None,
              f"stderr was {stderr!r}, expected the fault report")
    except Failure:
        log(read_text(log_path))
        raise


CASES = {
    "hostile_locales": hostile_locales,
    "invalid_utf8_arguments": invalid_utf8_arguments,
    "argument_flood": argument_flood,
    "no_display": no_display,
    "under_tracers": under_tracers,
    "display_lost": display_lost,
    "memcheck": memcheck,
}


def run(options):
    if shutil.which("Xvfb") is None:
        raise Skipped("Xvfb is not installed")
    with scratch(f"velkor-hardening-{options.case}-") as (work, cleanups):
        CASES[options.case](options, work, cleanups)


if __name__ == "__main__":
    run_harness(__doc__, CASES, run, [("--suppressions", "memcheck suppressions", False)])
