#!/usr/bin/env bash
# Runs the built program on whole recordings, failures and odd outputs under valgrind's
# memcheck: any invalid access, uninitialised read or leak fails, as does a wrong status.
# Usage: memcheck.sh SAMPLEDUMP CORPUS_DIR
set -euo pipefail
program=$1
corpus=$2
# shellcheck source=tests/optional_program.sh
. "$(dirname "$0")/optional_program.sh"
require_program valgrind valgrind
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Runs the program with "$@" under memcheck and checks the exit status is $expect.
check() {
  local name=$1 expect=$2 output=$3
  shift 3
  local status=0
  valgrind --quiet --error-exitcode=1 --leak-check=full --show-leak-kinds=all \
    --errors-for-leak-kinds=all --log-file="$work/log" "$program" "$@" >"$output" || status=$?
  if [[ $status -ne $expect || -s $work/log ]]; then
    echo "FAIL $name: status $status, expected $expect"
    cat "$work/log"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# A generated recording of every record kind, repeated 4096 times: past three input blocks
# and the first output block.
tail -c +5 "$corpus/every_kind" >"$work/body"
for _ in $(seq 12); do cat "$work/body" "$work/body" >"$work/twice" && mv "$work/twice" "$work/body"; done
{ printf 'KM01' && cat "$work/body"; } >"$work/generated.km01"
mkdir "$work/folder"

check "every record kind" 0 /dev/null "$corpus/every_kind"
check "extreme values" 0 /dev/null "$corpus/extremes"
check "cut short in an A record" 0 /dev/null "$corpus/cut_in_A_tick"
check "cut short in a G record" 0 /dev/null "$corpus/cut_in_G_long"
check "generated recording" 0 /dev/null "$work/generated.km01"
check "bad header" 255 /dev/null "$corpus/bad_header"
check "empty file" 255 /dev/null "$corpus/empty"
check "folder: read error" 255 /dev/null "$work/folder"
check "missing file" 255 /dev/null "$work/missing"
check "no argument" 255 /dev/null
check "full disk" 255 /dev/full "$work/generated.km01"

if ((failures)); then
  echo "$failures memcheck case(s) failed"
  exit 1
fi
