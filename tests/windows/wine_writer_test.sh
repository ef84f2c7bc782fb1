#!/usr/bin/env bash
# The one writer on Windows, under wine: sampledump-generate.exe and sampledump-cut.exe write a
# new file; refuse one that exists without -f (MoveFileEx without MOVEFILE_REPLACE_EXISTING)
# and leave it as it was; replace it with -f; refuse a folder even with -f; write nothing to
# standard output for a range past the end; and leave no temporary behind.
#
#   wine_writer_test.sh SAMPLEDUMP_CUT.exe SAMPLEDUMP_GENERATE.exe
#
# WINEPREFIX names the prefix that wine_prefix.sh made.
set -euo pipefail
cut=$1
generate=$2
# shellcheck source=tests/optional_program.sh
. "$(dirname "$0")/../optional_program.sh"
require_program wine wine

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs a program under wine; sets status, and err to its standard error without CRs.
run() {
  status=0
  timeout 120 wine "$@" >out.bin 2>err.txt || status=$?
  err=$(tr -d '\r' <err.txt)
}

# Expects STATUS, a part of the message, and the file NAME to hold the bytes of WANT.
expect() { # WHAT STATUS MESSAGE_PART NAME WANT
  if [[ $status != "$2" ]]; then
    fail "$1: status $status, not $2: $err"
  elif [[ $err != *"$3"* ]]; then
    fail "$1: said '$err', not '$3'"
  elif ! cmp -s "$4" "$5"; then
    fail "$1: $4 does not hold what it should"
  elif compgen -G ".sampledump-*" >/dev/null; then
    fail "$1: a temporary was left: $(ls -A)"
  else
    echo "ok: $1"
  fi
}

run "$generate" --profile mix --seed 2 --size 100K rec.km01
cp rec.km01 want.km01
expect "generate, a new file" 0 "" rec.km01 want.km01
printf precious >kept
cp kept out.km01
run "$generate" --size 100K out.km01
expect "generate over a file" 1 "out.km01: exists; --force replaces it" out.km01 kept
run "$generate" -f --profile mix --seed 2 --size 100K out.km01
expect "generate -f over a file" 0 "" out.km01 want.km01

run "$cut" -q rec.km01 -o cut.km01
[[ $status == 0 && -s cut.km01 ]] || fail "cut, a new file: status $status, $err"
cp kept out.km01
run "$cut" -q rec.km01 -o out.km01
expect "cut over a file" 2 "out.km01: exists; --force replaces it" out.km01 kept
run "$cut" -q -f rec.km01 -o out.km01
expect "cut -f over a file" 0 "" out.km01 cut.km01
mkdir folder
run "$cut" -q -f rec.km01 -o folder
[[ $status == 2 && $err == *"folder: is a directory, which is never replaced"* && -d folder ]] ||
  fail "cut -f over a folder: status $status, $err"
run "$cut" -q --to 18446744073709551615 rec.km01 -o -
[[ $status == 1 && ! -s out.bin && $err == *"is past the last sample"* ]] ||
  fail "a range past the end to standard output: status $status, $(wc -c <out.bin) bytes, $err"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the writer under wine: all checks passed"
