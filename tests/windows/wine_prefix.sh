#!/usr/bin/env bash
# Makes the wine prefix the Windows tests share ($WINEPREFIX), once per test run: its first
# start takes tens of seconds, later ones a second or so.
set -euo pipefail
# shellcheck source=tests/optional_program.sh
. "$(dirname "$0")/../optional_program.sh"
require_program wine wine
# wineboot waits until the prefix is ready. Without 32-bit wine it names the 32-bit programs
# it cannot start; that does not concern a 64-bit program, so only a failure counts.
if ! wineboot --init >"${WINEPREFIX:?}.log" 2>&1; then
  cat "$WINEPREFIX.log"
  echo "FAIL: wineboot could not make the prefix $WINEPREFIX"
  exit 1
fi
echo "wine prefix ready: $WINEPREFIX ($(wine --version))"
