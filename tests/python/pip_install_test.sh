#!/usr/bin/env bash
# `pip install .` as the README gives it: a fresh virtual environment that sees Debian's Python
# packages, pip with no index (nothing is fetched) and no build isolation (the build backend is
# Debian's scikit-build-core), from the source tree; then the package imports from outside the
# tree, reads a recording, reports the version of pip's metadata, and installed nothing but
# itself. An environment that does not see Debian's packages, as one made by another python3
# would be, gets one line naming the package to install in place of a traceback. The README's
# environment, .venv/ in the source tree, is one git ignores.
#
#   pip_install_test.sh SOURCE_DIR PYTHON RECORDING
set -euo pipefail
source_dir=$1
python=$2
recording=$3
tmp=$(mktemp -d "${TMPDIR:-/tmp}/sampledump-pip.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for need in venv:python3-venv ensurepip:python3-venv scikit_build_core:python3-scikit-build-core \
  numpy:python3-numpy; do
  module=${need%%:*}
  if ! "$python" -c "import $module" 2>/dev/null; then
    echo "SKIPPED: $module not found; install the Debian package ${need#*:}"
    if [[ ${SAMPLEDUMP_REQUIRE_OPTIONAL:-} == 1 ]]; then exit 1; fi
    exit 77
  fi
done

if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$source_dir" check-ignore -q .venv/ || fail ".venv/ is not in .gitignore"
fi

export PIP_NO_CACHE_DIR=1 PIP_DISABLE_PIP_VERSION_CHECK=1
"$python" -m venv "$tmp/isolated"
status=0
(cd "$source_dir" && "$tmp/isolated/bin/pip" install --no-build-isolation --no-index .) \
  >"$tmp/pip.log" 2>&1 || status=$?
if ((status == 0)) || grep -q Traceback "$tmp/pip.log" ||
  ! grep -q 'python3-scikit-build-core.*bookworm-backports' "$tmp/pip.log"; then
  cat "$tmp/pip.log" >&2
  fail "without scikit_build_core pip gave status $status and not the one-line hint"
fi
echo "without scikit_build_core: $(grep -o 'sampledump: .* finds no scikit_build_core' "$tmp/pip.log")"

"$python" -m venv --system-site-packages "$tmp/venv"
(cd "$source_dir" && "$tmp/venv/bin/pip" install --no-build-isolation --no-index .) \
  >"$tmp/pip.log" 2>&1 || {
  cat "$tmp/pip.log" >&2
  fail "pip install failed"
}

cd "$tmp"
"$tmp/venv/bin/python" - "$recording" "$tmp/venv" <<'EOF' || fail "the installed package"
import importlib.metadata
import pathlib
import sys

import sampledump

recording, venv = sys.argv[1:]
assert sampledump.__file__.startswith(venv), sampledump.__file__
assert sampledump.__version__ == importlib.metadata.version("sampledump"), sampledump.__version__
assert len(sampledump.read(recording)) > 0
# The wheel holds the package and its metadata alone: no programs, man pages or tests.
files = importlib.metadata.files("sampledump")
tops = {pathlib.PurePath(f).parts[0] for f in files}
assert tops == {"sampledump", f"sampledump-{sampledump.__version__}.dist-info"}, tops
print(f"pip installed sampledump {sampledump.__version__}: {len(files)} files")
EOF
