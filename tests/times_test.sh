#!/usr/bin/env bash
# Runs times_test.py, which compares the time each program prints for the same samples, with
# Debian's python3; skipped (status 77) where there is none, or failed with
# SAMPLEDUMP_REQUIRE_OPTIONAL=1. Without gnuplot the plot's texts are left out, and the test,
# once the rest has passed, is reported as skipped.
#
#   times_test.sh SAMPLEDUMP_INFO SAMPLEDUMP_FIND SAMPLEDUMP_CUT SAMPLEDUMP_PLOT ADDRESS_TABLE
set -euo pipefail

if (($# != 5)); then
  echo "usage: $0 SAMPLEDUMP_INFO SAMPLEDUMP_FIND SAMPLEDUMP_CUT SAMPLEDUMP_PLOT ADDRESS_TABLE" >&2
  exit 2
fi
# shellcheck source=tests/optional_program.sh
. "$(dirname "$0")/optional_program.sh"
require_python
plot=$4
have_program gnuplot gnuplot-nox || plot=-
# -B: no bytecode written into the source tree, where the shared cli_check.py lies.
"$python" -B "$(dirname "$0")/times_test.py" "$1" "$2" "$3" "$plot" "$5"
end_if_missing
