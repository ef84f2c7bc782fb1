"""What the programs' end-to-end checks in Python share: running a program, and checks that
note their failures and go on, counted at the end."""

import subprocess
import sys

failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)
    return ok


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, **kwargs)


def status():
    """The run's exit status: 1, with their count on standard error, when a check failed."""
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    return 0
