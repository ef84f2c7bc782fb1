#!/usr/bin/env bash
# Runs events_cli_test.py, which checks sampledump-find end to end, with Debian's python3;
# skipped (status 77) where there is none, or failed with SAMPLEDUMP_REQUIRE_OPTIONAL=1.
#
#   events_cli_test.sh SAMPLEDUMP_FIND SAMPLEDUMP SAMPLEDUMP_GENERATE DEMO_RECORDING VERSION ADDRESS_TABLE
set -euo pipefail

if (($# != 6)); then
  echo "usage: $0 SAMPLEDUMP_FIND SAMPLEDUMP SAMPLEDUMP_GENERATE DEMO_RECORDING VERSION ADDRESS_TABLE" >&2
  exit 2
fi
# shellcheck source=tests/optional_program.sh
. "$(dirname "$0")/optional_program.sh"
require_python
# -B: no bytecode written into the source tree, where the shared cli_check.py lies.
exec "$python" -B "$(dirname "$0")/events_cli_test.py" "$@"
