#!/usr/bin/env bash
# Runs info_test.py, which parses sampledump-info's JSON, with Debian's python3; skipped
# (status 77) where there is none, or failed with SAMPLEDUMP_REQUIRE_OPTIONAL=1.
#
#   info_test.sh SAMPLEDUMP_INFO SAMPLEDUMP SAMPLEDUMP_GENERATE DEMO_RECORDING VERSION ADDRESS_TABLE
set -euo pipefail

if (($# != 6)); then
  echo "usage: $0 SAMPLEDUMP_INFO SAMPLEDUMP SAMPLEDUMP_GENERATE DEMO_RECORDING VERSION ADDRESS_TABLE" >&2
  exit 2
fi
# shellcheck source=tests/optional_program.sh
. "$(dirname "$0")/optional_program.sh"
require_python
# -B: no bytecode written into the source tree, where the shared cli_check.py lies.
exec "$python" -B "$(dirname "$0")/info_test.py" "$@"
