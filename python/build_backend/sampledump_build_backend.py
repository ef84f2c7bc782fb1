"""pip's build backend for sampledump: scikit-build-core's own, reached through this module so
that where scikit-build-core is missing the build ends with one line saying what to install,
not with a traceback. pyproject.toml names this module and its folder (backend-path).

A missing scikit-build-core is nearly always one of two things on Debian: the package is not
installed (Debian 12 has it in bookworm-backports alone), or pip runs in an environment made by
another python3, such as a version manager's, that does not see Debian's packages.
"""

import sys

try:
    from scikit_build_core.build import *  # noqa: F401,F403 (the hooks pip calls)
    from scikit_build_core.build import __all__  # noqa: F401
except ModuleNotFoundError as missing:
    if (missing.name or "").partition(".")[0] != "scikit_build_core":
        raise
    # SystemExit prints its text alone, so this line is all that pip shows of the failure.
    raise SystemExit(
        f"sampledump: {sys.executable} finds no scikit_build_core, the build backend: install "
        "the Debian package python3-scikit-build-core (Debian 12: apt-get install -t "
        "bookworm-backports python3-scikit-build-core) and make the environment with "
        "/usr/bin/python3 -m venv --system-site-packages") from None
