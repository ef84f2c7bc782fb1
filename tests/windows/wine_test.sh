#!/usr/bin/env bash
# The Windows program under wine, end to end. Its standard output is a text stream, so every
# line ends in CR LF there; the recording is read in binary mode, so no byte of it is
# translated, not even the CR, LF and Ctrl-Z (0x1A) that a text-mode read would change or
# stop at. A failure exits with status 255, as -1 from main reaches the shell through wine.
#
#   wine_test.sh CASE PROGRAM.exe SOURCE_DIR
#
# CASE is demo, control_bytes, pipe or messages. WINEPREFIX names the prefix that
# wine_prefix.sh made.
set -euo pipefail
case_name=$1
program=$2
source=$3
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

# Runs the program under wine with "$@"; leaves its standard output in `out` and its exit
# status in $status.
run() {
  status=0
  timeout 120 wine "$program" "$@" >out 2>err || status=$?
}

# Checks that the last run printed the bytes of WANT_FILE and exited with WANT_STATUS.
expect() { # WHAT WANT_STATUS WANT_FILE
  if ! cmp -s out "$3"; then
    fail "$1: the output is not the expected text with CR LF line ends"
    cmp out "$3" || true
    od -c out | head -n 4
  elif [[ $status -ne $2 ]]; then
    fail "$1: exit status $status, expected $2"
  else
    echo "ok: $1"
  fi
}

# A text file's lines with CR LF ends.
crlf() { sed 's/$/\r/' "$@"; }

# A recording of the control-byte fixture's records repeated 4096 times (512 KiB, four input
# blocks) and its expected output: the fixture starts with an offsets record and sets every
# field it prints, so each copy prints the same lines.
make_big_recording() {
  tail -c +5 "$source/tests/data/control_bytes.km01" >body
  cp "$source/tests/data/control_bytes.txt" lines
  for _ in $(seq 12); do
    cat body body >twice && mv twice body
    cat lines lines >twice && mv twice lines
  done
  { printf 'KM01' && cat body; } >big.km01
  crlf lines >big.want
}

case $case_name in
  demo)
    cp "$source/examples/demo.km01" .
    crlf "$source/examples/demo.txt" >want
    run demo.km01
    expect "demo recording" 0 want
    ;;
  control_bytes)
    cp "$source/tests/data/control_bytes.km01" .
    crlf "$source/tests/data/control_bytes.txt" >want
    run control_bytes.km01
    expect "CR, LF and 0x1A inside the fields" 0 want
    make_big_recording
    run big.km01
    expect "the same records over four input blocks" 0 big.want
    ;;
  pipe)
    # Wine opens a FIFO by its path like a file. Its own standard input cannot be named by a
    # path: /dev/stdin would be opened by wineserver, whose standard input it is not.
    make_big_recording
    # The writer opens the FIFO itself, under its time limit; a program that never opens it
    # must not leave the writer waiting.
    mkfifo fifo
    timeout 120 dd if=big.km01 of=fifo bs=64K status=none &
    writer=$!
    run fifo
    [[ $status -eq 0 ]] || kill "$writer" 2>/dev/null || true
    wait "$writer" || fail "the writer into the FIFO failed or was left waiting"
    expect "a recording read from a FIFO" 0 big.want
    ;;
  messages)
    run
    if [[ $status -eq 255 && $(wc -l <out) -eq 1 ]] &&
      grep -qx '.*sampledump\.exe filename'$'\r' out; then
      echo "ok: usage line: $(tr -d '\r' <out)"
    else
      fail "no argument: status $status, output:"
      od -c out | head -n 4
    fi
    printf 'Error opening [no-such.km01]\r\n' >want
    run no-such.km01
    expect "Error opening" 255 want
    printf 'Incorrect input file\r\n' >want
    printf 'KM02a\001\002\003' >bad.km01
    run bad.km01
    expect "Incorrect input file: another header" 255 want
    : >empty.km01
    run empty.km01
    expect "Incorrect input file: an empty file" 255 want
    ;;
  *)
    echo "usage: $0 demo|control_bytes|pipe|messages PROGRAM.exe SOURCE_DIR" >&2
    exit 2
    ;;
esac

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
