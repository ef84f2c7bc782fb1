"""The recording generator the build made, and its profiles, for the tests beside this file."""

import os
import subprocess

GENERATE = os.environ["SAMPLEDUMP_GENERATE"]
PROFILES = subprocess.run(
    [GENERATE, "--list-profiles"], stdout=subprocess.PIPE, check=True, text=True
).stdout.split()


def generate(path, profile, seed, size):
    """Writes a recording of `profile` with `seed`, `size` bytes ("300K", "16M"), to `path`."""
    subprocess.run([GENERATE, "--profile", profile, "--seed", str(seed), "--size", size,
                    str(path)], check=True)
    return path
