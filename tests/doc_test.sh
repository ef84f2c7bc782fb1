#!/usr/bin/env bash
# Runs doc_test.py, the commands of README.md and docs/*.md, with Debian's python3; skipped
# (status 77) where there is none, or failed with SAMPLEDUMP_REQUIRE_OPTIONAL=1. The documents
# use gnuplot (the plot) and jq as a reader would.
#
#   doc_test.sh SOURCE_DIR BUILD_DIR [PYTHON PACKAGE_PARENT]   (the second form: the Python blocks)
set -euo pipefail

if (($# != 2 && $# != 4)); then
  echo "usage: $0 SOURCE_DIR BUILD_DIR [PYTHON PACKAGE_PARENT]" >&2
  exit 2
fi
# shellcheck source=tests/optional_program.sh
. "$(dirname "$0")/optional_program.sh"
have_program gnuplot gnuplot-nox
have_program jq jq
end_if_missing
require_python
exec "$python" -B "$(dirname "$0")/doc_test.py" "$@"
