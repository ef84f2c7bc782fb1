#!/usr/bin/env bash
# Runs one pytest file of the Python module's tests with the given python3, against the package
# staged in the build tree. A Python module the tests need that is missing skips them (exit 77),
# or fails them when SAMPLEDUMP_REQUIRE_OPTIONAL=1.
#
#   run_pytest.sh PYTHON PACKAGE_PARENT TEST_FILE [MODULE:DEBIAN_PACKAGE]...
set -euo pipefail
python=$1
package_parent=$2
test_file=$(dirname "$0")/$3
shift 3

for need in "$@"; do
  module=${need%%:*}
  package=${need#*:}
  if ! "$python" -c "import $module" 2>/dev/null; then
    echo "SKIPPED: $module not found; install the Debian package $package"
    if [[ ${SAMPLEDUMP_REQUIRE_OPTIONAL:-} == 1 ]]; then exit 1; fi
    exit 77
  fi
done

export PYTHONPATH=$package_parent${PYTHONPATH:+:$PYTHONPATH}
export PYTHONDONTWRITEBYTECODE=1  # nothing written into the source tree
exec "$python" -m pytest -q -p no:cacheprovider "$test_file"
