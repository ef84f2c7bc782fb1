#!/bin/sh
# Checks tools/plot-samples end to end with the real sampledump and gnuplot:
#   - a recording, given by path or as sampledump's lines on standard input, becomes a
#     1200x600 PNG with the channels drawn on it;
#   - input that is not sampledump output, and a recording sampledump rejects, fail with a
#     message and leave no output file;
#   - without gnuplot on PATH it says so.
#
#   plot_samples_test.sh PLOT_SCRIPT SAMPLEDUMP_BINARY RECORDING
#
# RECORDING must hold timed samples and at least 50 untimed ones. Without gnuplot the test is
# skipped (status 77; see optional_program.sh).

set -u

if [ $# -ne 3 ]; then
  echo "usage: $0 PLOT_SCRIPT SAMPLEDUMP_BINARY RECORDING" >&2
  exit 2
fi
plot=$1
binary=$2
recording=$3

expected_width=1200
expected_height=600
# Pixels whose red, green and blue differ. Axes, grid and text are grey, and the key's three
# line samples come to about 120 such pixels, so a chart with no data drawn stays far below
# this; a few dozen samples already draw thousands.
min_coloured_pixels=500

# shellcheck source=tests/optional_program.sh
. "$(dirname "$0")/optional_program.sh"
require_program gnuplot gnuplot-nox

tmp=$(mktemp -d "${TMPDIR:-/tmp}/plot-samples-test.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# Bytes of a file as unsigned decimal numbers, one line.
bytes() { # FILE OFFSET COUNT
  od -An -tu1 -j "$2" -N "$3" "$1" | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'
}

# Reads the chart back through gnuplot and counts the pixels that are not grey.
coloured_pixels() { # PNG
  (cd "$tmp" && gnuplot -e "set table 'pixels.txt'; \
    plot 'chart.png' binary filetype=png with rgbimage") >/dev/null 2>&1 || {
    echo 0
    return
  }
  awk 'NF >= 5 && $1 !~ /^#/ && ($3 != $4 || $4 != $5) { n++ } END { print n + 0 }' \
    "$tmp/pixels.txt"
}

# Checks a chart: a PNG of the expected size with data drawn on it.
check_png() { # WHAT FILE
  what=$1
  file=$2
  if [ ! -s "$file" ]; then
    fail "$what: no PNG written"
    return
  fi
  signature=$(bytes "$file" 0 8)
  if [ "$signature" != "137 80 78 71 13 10 26 10" ]; then
    fail "$what: not a PNG (first bytes: $signature)"
    return
  fi
  # The IHDR chunk comes first: length at 8, type at 12, width at 16, height at 20.
  # shellcheck disable=SC2046 # split into one positional parameter per byte
  set -- $(bytes "$file" 12 12)
  if [ "$1 $2 $3 $4" != "73 72 68 82" ]; then
    fail "$what: the PNG does not start with an IHDR chunk"
    return
  fi
  width=$(((${5} << 24) + (${6} << 16) + (${7} << 8) + ${8}))
  height=$(((${9} << 24) + (${10} << 16) + (${11} << 8) + ${12}))
  if [ "$width" -ne "$expected_width" ] || [ "$height" -ne "$expected_height" ]; then
    fail "$what: the PNG is ${width}x${height}, not ${expected_width}x${expected_height}"
    return
  fi
  cp "$file" "$tmp/chart.png"
  coloured=$(coloured_pixels)
  if [ "$coloured" -lt "$min_coloured_pixels" ]; then
    fail "$what: the chart looks blank ($coloured coloured pixels, at least $min_coloured_pixels expected)"
    return
  fi
  echo "ok: $what: ${width}x${height} PNG, $coloured coloured pixels"
}

# Checks that a run failed with a one-line message naming the tool and wrote nothing;
# removes what it wrote, for the next case.
check_refused() { # WHAT STATUS ERR_FILE OUTPUT EXPECTED_TEXT
  if [ "$2" -eq 0 ]; then
    fail "$1: exit status 0, expected a failure"
  elif ! grep -q "^plot-samples: .*$5" "$3"; then
    fail "$1: no message containing \"$5\" on standard error; got: $(cat "$3")"
  elif [ -e "$4" ]; then
    fail "$1: an output file was left behind"
  else
    echo "ok: $1: $(head -n 1 "$3")"
  fi
  rm -f "$4"
}

# A recording by path, with sampledump taken from SAMPLEDUMP.
SAMPLEDUMP=$binary "$plot" "$recording" "$tmp/by-path.png" 2>"$tmp/err"
status=$?
if [ "$status" -ne 0 ] || [ -s "$tmp/err" ]; then
  fail "plotting $recording: exit status $status, standard error: $(cat "$tmp/err")"
else
  check_png "plotting $recording" "$tmp/by-path.png"
fi

# The recording's untimed lines on standard input, with no sampledump in the environment.
# With no timed sample to mark, only the channels' lines can colour the chart.
"$binary" "$recording" >"$tmp/lines.txt" || fail "$binary $recording failed"
grep '^::' "$tmp/lines.txt" >"$tmp/untimed.txt"
if [ "$(wc -l <"$tmp/untimed.txt")" -lt 50 ]; then
  echo "FAIL: $recording holds fewer than 50 untimed samples; give this test a larger one" >&2
  exit 1
fi
(unset SAMPLEDUMP; "$plot" "$tmp/by-stdin.png") <"$tmp/untimed.txt" 2>"$tmp/err"
status=$?
if [ "$status" -ne 0 ] || [ -s "$tmp/err" ]; then
  fail "plotting untimed lines from standard input: exit status $status, standard error: $(cat "$tmp/err")"
else
  check_png "plotting untimed lines from standard input" "$tmp/by-stdin.png"
fi

# Standard input that is no chart's worth: each case is a description, then the input as a
# printf format, then the text the message must hold.
while IFS='|' read -r what input expected; do
  # shellcheck disable=SC2059 # the input is a printf format by design
  printf "$input" | "$plot" "$tmp/refused.png" 2>"$tmp/err"
  check_refused "$what" $? "$tmp/err" "$tmp/refused.png" "$expected"
done <<'EOF'
empty input|| empty
free text|hello, world\n|not sampledump output
three fields|::\t1\t2\n|not sampledump output
a value that is no number|::\t1\t2\t3\n::\t1\tx\t3\n|line 2
a bad time|12:05\t1\t2\t3\n|not sampledump output
sampledump's own message|Incorrect input file\n|not sampledump output
EOF

# A recording sampledump cannot open: its message is passed on.
SAMPLEDUMP=$binary "$plot" "$tmp/missing.km01" "$tmp/refused.png" 2>"$tmp/err"
check_refused "a missing recording" $? "$tmp/err" "$tmp/refused.png" "Error opening \["

# No gnuplot on PATH: PATH holds only the basic tools the script uses.
mkdir "$tmp/bin"
for tool in sh awk cat head mktemp rm sed tr; do
  if path=$(command -v "$tool"); then
    ln -s "$path" "$tmp/bin/$tool"
  fi
done
PATH=$tmp/bin SAMPLEDUMP=$binary "$plot" "$recording" "$tmp/refused.png" 2>"$tmp/err"
check_refused "no gnuplot on PATH" $? "$tmp/err" "$tmp/refused.png" "gnuplot not found"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
