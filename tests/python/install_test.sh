#!/usr/bin/env bash
# Installs the build under a temporary /usr/local and imports the installed package from there
# with the python3 it was built for; the folder it went to must be one that this python3
# searches when the prefix is the real /usr/local.
#
#   install_test.sh BUILD_DIR PYTHON PACKAGE_DIR RECORDING
set -euo pipefail
build=$1
python=$2
package_dir=$3  # SAMPLEDUMP_PYTHON_DIR: relative to the prefix
recording=$4
tmp=$(mktemp -d "${TMPDIR:-/tmp}/sampledump-python-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

prefix=/usr/local
cmake --install "$build" --prefix "$tmp$prefix" >/dev/null
installed=$tmp$prefix/$package_dir/sampledump
for file in __init__.py __init__.pyi py.typed dask.py dask.pyi; do
  [[ -f $installed/$file ]] || fail "$file not installed in $installed"
done
compgen -G "$installed/_core*.so" >/dev/null || fail "_core not installed in $installed"

"$python" -c 'import sys; sys.exit(sys.argv[1] not in sys.path)' "$prefix/$package_dir" ||
  fail "$python does not search $prefix/$package_dir"

rows=$(cd "$tmp" && PYTHONPATH=$tmp$prefix/$package_dir "$python" -c '
import sys, sampledump
assert sampledump.__file__.startswith(sys.argv[2]), sampledump.__file__
print(len(sampledump.read(sys.argv[1])))' "$recording" "$tmp") || fail "the installed package did not import"
[[ $rows -gt 0 ]] || fail "the installed package read no rows"
echo "installed in $prefix/$package_dir and read $rows rows"
