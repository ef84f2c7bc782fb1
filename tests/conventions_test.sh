#!/usr/bin/env bash
# Runs conventions_test.py, the family's conventions against every program, with Debian's
# python3; skipped (status 77) where python3 or gnuplot (for the plot) is missing, or failed
# with SAMPLEDUMP_REQUIRE_OPTIONAL=1.
#
#   conventions_test.sh FOLDER_OF_THE_PROGRAMS DEMO_RECORDING VERSION
set -euo pipefail

if (($# != 3)); then
  echo "usage: $0 FOLDER_OF_THE_PROGRAMS DEMO_RECORDING VERSION" >&2
  exit 2
fi
# shellcheck source=tests/optional_program.sh
. "$(dirname "$0")/optional_program.sh"
have_program gnuplot gnuplot-nox
end_if_missing
require_python
exec "$python" -B "$(dirname "$0")/conventions_test.py" "$@"
