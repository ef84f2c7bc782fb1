# shellcheck shell=sh
# Sourced by the test scripts that need a program the build itself does not (gnuplot,
# mandoc, groff, valgrind, wine, lintian). POSIX sh, so both sh and bash scripts can use it.
#
#   . "$(dirname "$0")/optional_program.sh"
#   require_program gnuplot gnuplot-nox      # ends the test now when gnuplot is missing
#
#   have_program mandoc mandoc && mandoc -T lint page.1   # checks what it can...
#   end_if_missing                                         # ...then ends as skipped
#
#   require_python && "$python" check.py                 # Debian's python3, or the test ends
#
# A missing program makes the test print
#   SKIPPED: <program> not found; install the Debian package <package>
# and exit with status 77, which CTest shows as skipped (test property SKIP_RETURN_CODE 77).
# With SAMPLEDUMP_REQUIRE_OPTIONAL=1 in the environment, as CI sets it, the same message
# ends the test with status 1: a failure, so CI cannot pass having skipped anything.

optional_missing=

# True when PROGRAM is on PATH; otherwise notes its message for end_if_missing.
have_program() { # PROGRAM PACKAGE
  command -v "$1" >/dev/null 2>&1 && return 0
  optional_missing="${optional_missing}SKIPPED: $1 not found; install the Debian package $2
"
  return 1
}

# Ends the test, skipped or failed, when an earlier have_program found its program missing.
end_if_missing() {
  [ -n "$optional_missing" ] || return 0
  printf '%s' "$optional_missing"
  if [ "${SAMPLEDUMP_REQUIRE_OPTIONAL:-0}" = 1 ]; then
    echo "FAIL: SAMPLEDUMP_REQUIRE_OPTIONAL=1, so a missing program fails the test"
    exit 1
  fi
  exit 77
}

# Ends the test now, skipped or failed, when PROGRAM is missing.
require_program() { # PROGRAM PACKAGE
  have_program "$1" "$2" || end_if_missing
}

# Sets python to Debian's own python3, or else the one on PATH, which may be a version
# manager's shim; ends the test now, skipped or failed, when there is neither.
require_python() {
  python=/usr/bin/python3
  [ -x "$python" ] || { require_program python3 python3-minimal && python=$(command -v python3); }
}
