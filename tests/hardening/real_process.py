#!/usr/bin/python3
"""The real velkor binary in a hostile environment, under tracers and under memcheck.

Each case runs velkor as a child process, on its own Xvfb where it needs a
display, finds the box by its title through the window system alone, dismisses
it with a key press through XTest and checks how the process ended: its exit
code, that it was not ended by a signal, and what it wrote.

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
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from harness import (EN_TITLE, SV_TITLE, Failure, Skipped, Xvfb, check, log,  # noqa: E402
                     poll_until, run_harness, stop, window_by_title)

# On stderr the report's lines end in LF alone, as a terminal or a log has them.
NO_DISPLAY_REPORT = (r"Exception InvalidOperationFault in module velkor at [0-9A-F]{8}\.\n"
                     r"Invalid floating point operation\.\n")

class Work:
    """A scratch folder with an empty runtime folder, so that no stray
    Wayland socket or session bus is found, and the run's output files."""

    def __init__(self, name):
        self.path = tempfile.mkdtemp(prefix=f"velkor-hardening-{name}-")
        self.runtime = os.path.join(self.path, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        os.makedirs(os.path.join(self.path, "home"))
        self.cleanups = []

    def environment(self, display=None, **extra):
        env = {"PATH": "/usr/bin:/bin", "HOME": os.path.join(self.path, "home"),
               "XDG_RUNTIME_DIR": self.runtime, "LANG": "en_US.UTF-8"}
        if display is not None:
            env["DISPLAY"] = display
        # Sanitizer settings of the build under test pass through.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        for name, value in extra.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    def close(self):
        for cleanup in reversed(self.cleanups):
            cleanup()
        shutil.rmtree(self.path, ignore_errors=True)


class Run:
    """One velkor process with its output going to files."""

    def __init__(self, work, command, env, preexec=None):
        self.work = work
        self.out_path = os.path.join(work.path, "stdout")
        self.err_path = os.path.join(work.path, "stderr")
        self.started = time.monotonic()
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = subprocess.Popen(command, env=env, stdout=out, stderr=err,
                                            stdin=subprocess.DEVNULL, cwd=work.path,
                                            preexec_fn=preexec)
        work.cleanups.append(lambda: stop(self.process))

    def wait(self, seconds, what="velkor to end"):
        try:
            self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            raise Failure(f"velkor hung: still running {seconds} s after waiting for {what}")
        code = self.process.returncode
        if code < 0:
            raise Failure(f"velkor was ended by signal {signal.Signals(-code).name}")
        with open(self.out_path, "rb") as f:
            self.stdout = f.read().decode("utf-8", errors="replace")
        with open(self.err_path, "rb") as f:
            self.stderr = f.read().decode("utf-8", errors="replace")
        return code


def wait_for_box(display, run, title, seconds=20):
    """The title of the box that appears; fails if it is not the expected one."""
    other = SV_TITLE if title == EN_TITLE else EN_TITLE
    try:
        found = poll_until(f"a box titled {title!r}",
                           lambda: (window_by_title(display, title) and title)
                           or (window_by_title(display, other) and other),
                           seconds, run.process)
    except Failure as failure:
        with open(run.err_path, "rb") as f:
            raise Failure(f"{failure}; stderr: {f.read().decode(errors='replace')!r}")
    check(found == title, f"the box is titled {found!r}, expected {title!r}")
    return window_by_title(display, title)


def press_return(display, window, run, seconds=20):
    """Return through XTest once the box has the focus; GTK ignores synthetic
    key events. Pressed again if the first press came before the toolkit
    knew it had the focus."""
    env = {"PATH": "/usr/bin:/bin", "DISPLAY": display}
    end = time.monotonic() + seconds
    while run.process.poll() is None and time.monotonic() < end:
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env,
                       capture_output=True, timeout=10)
        time.sleep(0.2)
        subprocess.run(["xdotool", "key", "Return"], env=env, capture_output=True, timeout=10)
        try:
            run.process.wait(1.5)
        except subprocess.TimeoutExpired:
            pass


def check_quiet(run):
    check(run.stdout == "", f"velkor wrote to stdout: {run.stdout!r}")
    check(run.stderr == "", f"velkor wrote to stderr: {run.stderr!r}")


def show_and_dismiss(work, display, args, title, seconds=20,
                     command_prefix=(), preexec=None, **env):
    run = Run(work, [*command_prefix, work.velkor, *args], work.environment(display, **env),
              preexec)
    window = wait_for_box(display, run, title, seconds)
    shown_after = time.monotonic() - run.started
    press_return(display, window, run, seconds)
    code = run.wait(seconds, "the box to be dismissed")
    check(code == 0, f"exit code {code} after the box was dismissed, expected 0")
    check_quiet(run)
    return run, shown_after


# --- The cases ----------------------------------------------------------------

def hostile_locales(work):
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
    xvfb = Xvfb(work.path)
    work.cleanups.append(xvfb.close)
    for env, title in cases:
        log(f"  {env} -> {title}")
        show_and_dismiss(work, xvfb.display, [], title, **env)


def invalid_utf8_arguments(work):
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
    xvfb = Xvfb(work.path)
    work.cleanups.append(xvfb.close)
    for lang, args, title in cases:
        log(f"  LANG={lang} {args} -> {title}")
        show_and_dismiss(work, xvfb.display, args, title, LANG=lang)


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


def argument_flood(work):
    """As many 1 KiB arguments as one exec can carry, the switch last."""
    xvfb = Xvfb(work.path)
    work.cleanups.append(xvfb.close)
    env = work.environment(xvfb.display)
    length = 1023  # and its NUL: 1 KiB each
    count = most_arguments(length, env) - 2  # room for the longer program name
    args = [(("/swedish" if i % 2 else "/ENGLISH") + chr(ord("a") + i % 26) * length)[:length]
            for i in range(count - 1)] + ["/SWEDISH"]
    _, baseline = show_and_dismiss(work, xvfb.display, ["/SWEDISH"], SV_TITLE,
                                   preexec=unlimited_stack)
    _, flooded = show_and_dismiss(work, xvfb.display, args, SV_TITLE, seconds=60,
                                  preexec=unlimited_stack)
    log(f"[ measured ] {count} arguments of 1 KiB in one exec: box shown {flooded:.2f} s after "
        f"the start, {baseline:.2f} s with one argument")


def no_display(work):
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
        run = Run(work, [work.velkor], work.environment(None, **env))
        code = run.wait(20)
        check(code == 1, f"exit code {code}, expected 1")
        check(run.stdout == "", f"velkor wrote to stdout: {run.stdout!r}")
        check(re.fullmatch(NO_DISPLAY_REPORT, run.stderr) is not None,
              f"stderr was {run.stderr!r}, expected the fault report")


def under_tracers(work):
    """No display, and the run watched by a tracer or a debugger: none of them
    makes the report step aside. It ends as without one, with the report on
    stderr and exit code 1, not in std::terminate."""
    trace_log = os.path.join(work.path, "trace.log")
    inferior_err = os.path.join(work.path, "inferior.stderr")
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
        run = Run(work, [*prefix, work.velkor], work.environment(None, DISPLAY=None))
        code = exit_code(run.wait(120), run.stdout)
        stderr = run.stderr if err_path is None else read_text(err_path)
        check(code is not None, f"{name} did not watch the run (ptrace not allowed?): "
                                f"stdout {run.stdout!r}, stderr {run.stderr!r}")
        check(code == 1, f"exit code {code} under {name}, expected 1; stderr {stderr!r}")
        check(re.fullmatch(NO_DISPLAY_REPORT, stderr) is not None,
              f"stderr under {name} was {stderr!r}, expected the fault report")


def read_text(path):
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as f:
        return f.read().decode("utf-8", errors="replace")


def display_lost(work):
    """The X server goes away while the box is shown: velkor ends promptly,
    with a non-zero exit code and not by a signal."""
    for how in (signal.SIGKILL, signal.SIGTERM):
        log(f"  the server ended by {how.name}")
        xvfb = Xvfb(work.path)
        work.cleanups.append(xvfb.close)
        run = Run(work, [work.velkor], work.environment(xvfb.display))
        wait_for_box(xvfb.display, run, EN_TITLE)
        xvfb.process.send_signal(how)
        xvfb.process.wait(10)
        xvfb.close()
        code = run.wait(15, "the display to go")
        check(code != 0, "exit code 0 although the box was never dismissed")
        check(not os.path.exists(os.path.join(work.path, "core")), "velkor left a core dump")


def memcheck(work):
    """A whole run under memcheck, box shown and dismissed, and the fault
    report without a display: no invalid access, nothing of ours lost."""
    if shutil.which("valgrind") is None:
        raise Skipped("valgrind is not installed")
    log_path = os.path.join(work.path, "memcheck.log")
    prefix = ["valgrind", "--error-exitcode=99", "--leak-check=full",
              "--errors-for-leak-kinds=definite", "--show-leak-kinds=definite",
              "--num-callers=40", f"--log-file={log_path}"]
    if work.suppressions:
        prefix.append(f"--suppressions={work.suppressions}")
    # GLib's own caches otherwise look like leaks to memcheck.
    env = {"G_SLICE": "always-malloc", "G_DEBUG": "gc-friendly"}

    def memcheck_log():
        with open(log_path, errors="replace") as f:
            return f.read()

    xvfb = Xvfb(work.path)
    work.cleanups.append(xvfb.close)
    try:
        show_and_dismiss(work, xvfb.display, [], EN_TITLE, seconds=120, command_prefix=prefix,
                         **env)
        report = memcheck_log()
        check("ERROR SUMMARY: 0 errors" in report, "memcheck found errors:\n" + report)

        run = Run(work, [*prefix, work.velkor], work.environment(None, DISPLAY=None, **env))
        code = run.wait(120)
        report = memcheck_log()
        check(code == 1, f"exit code {code} without a display, expected 1\n" + report)
        check("ERROR SUMMARY: 0 errors" in report, "memcheck found errors:\n" + report)
        check(re.fullmatch(NO_DISPLAY_REPORT, run.stderr) is not None,
              f"stderr was {run.stderr!r}, expected the fault report")
    except Failure:
        if os.path.exists(log_path):
            log(memcheck_log())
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
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            raise Skipped(f"{tool} is not installed")
    work = Work(options.case)
    work.velkor = options.velkor
    work.suppressions = options.suppressions and os.path.abspath(options.suppressions)
    try:
        CASES[options.case](work)
    finally:
        work.close()


if __name__ == "__main__":
    run_harness(__doc__, CASES, run, [("--suppressions", "memcheck suppressions", False)])
