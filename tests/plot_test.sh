#!/usr/bin/env bash
# Checks sampledump-plot end to end with the real sampledump, sample_envelope and gnuplot, reading
# the PNGs back with png_check.py:
#   - the demo recording, by path or as lines on standard input, in three stacked panels;
#   - 5 million samples, zero but for one of 200 on channel 1: the peak shows, in place, on the
#     whole recording and zoomed in with --from and --to, as a band and sample by sample;
#   - wrong options get the usage and status 2; input that is not sampledump output, a
#     recording sampledump rejects, a range past the end and a missing gnuplot get a message
#     and status 1, and leave no output file.
#
#   plot_test.sh SAMPLEDUMP_PLOT SAMPLEDUMP DEMO_RECORDING PNG_CHECK
#
# SAMPLEDUMP_PLOT must lie beside sampledump and sample_envelope, as in the build folder. Needs
# gnuplot and python3: without one, it is skipped (status 77), or fails when
# SAMPLEDUMP_REQUIRE_OPTIONAL=1.
set -euo pipefail

if (($# != 4)); then
  echo "usage: $0 SAMPLEDUMP_PLOT SAMPLEDUMP DEMO_RECORDING PNG_CHECK" >&2
  exit 2
fi
plot=$1
sampledump=$2
demo=$3
png_check=$4

# shellcheck source=tests/optional_program.sh
. "$(dirname "$0")/optional_program.sh"
require_program gnuplot gnuplot-nox
# Debian's own interpreter first: the one on PATH may be a version manager's shim.
python=/usr/bin/python3
[[ -x $python ]] || { require_program python3 python3-minimal && python=$(command -v python3); }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/plot-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# Runs sampledump-plot with ARGS, standard input from $tmp/input, and checks the chart it wrote
# to PNG with png_check.py: CHECK is the check's mode and the arguments after the PNG's path.
check_chart() { # WHAT PNG "CHECK" ARGS...
  local what=$1 png=$2 status=0
  local -a check
  read -ra check <<<"$3"
  shift 3
  "$plot" "$@" <"$tmp/input" 2>"$tmp/err" || status=$?
  if ((status != 0)) || [[ -s $tmp/err ]]; then
    fail "$what: exit status $status, standard error: $(cat "$tmp/err")"
  elif ! "$python" "$png_check" "${check[0]}" "$png" "${check[@]:1}" >"$tmp/check" 2>&1; then
    fail "$what: $(grep -v '^ok' "$tmp/check" | tr '\n' ' ')"
  else
    echo "ok: $what ($(wc -l <"$tmp/check") checks)"
  fi
}

# Runs sampledump-plot with ARGS, standard input from $tmp/input, and checks that it failed with
# STATUS and a message holding TEXT, and left no $tmp/refused.png behind.
check_refused() { # WHAT STATUS TEXT ARGS...
  local what=$1 want=$2 text=$3 status=0
  shift 3
  "$plot" "$@" <"$tmp/input" >/dev/null 2>"$tmp/err" || status=$?
  if ((status != want)); then
    fail "$what: exit status $status, expected $want; standard error: $(cat "$tmp/err")"
  elif ! grep -qF -- "$text" "$tmp/err"; then
    fail "$what: no \"$text\" on standard error; got: $(cat "$tmp/err")"
  elif [[ -e $tmp/refused.png ]]; then
    fail "$what: an output file was left behind"
  else
    echo "ok: $what: $(head -n 1 "$tmp/err")"
  fi
  rm -f "$tmp/refused.png"
}

# The demo: 70 samples, 5 of them timed, drawn sample by sample.
: >"$tmp/input"
check_chart "the demo recording" "$tmp/demo.png" "panels 1200 900" "$demo" "$tmp/demo.png"
"$sampledump" "$demo" | grep '^::' >"$tmp/input"
check_chart "the demo's untimed lines on standard input, 800x600" "$tmp/stdin.png" \
  "panels 800 600" --size 800x600 "$tmp/stdin.png"

# 5,000,000 a records, all samples zero but channel 1's at sample 2,600,001, which shows 200:
# offsets of 100 in force for that record alone, added to a sample of 100.
samples=5000000
spike=2600001
"$python" -c "
import sys
before, after = $spike - 1, $samples - $spike
sys.stdout.buffer.write(b'KM01' + b'a\0\0\0' * before + b'C\0\x64\0' + b'a\0\x64\0' +
                        b'C\0\0\0' + b'a\0\0\0' * after)" >"$tmp/spike.km01"
# Where the spike stands on an x axis from FIRST to LAST, as a fraction of its length.
fraction() { awk -v a="$1" -v b="$2" -v s="$spike" 'BEGIN { print (s - a) / (b - a) }'; }
: >"$tmp/input"
check_chart "one high sample in $samples" "$tmp/spike.png" \
  "spike 1200 900 $(fraction 1 $samples)" "$tmp/spike.km01" "$tmp/spike.png"
# 2500 samples: more than the 686 columns of an 800-pixel chart, so still a band.
check_chart "the same, samples 2599001 to 2601500" "$tmp/zoom.png" \
  "spike 800 600 $(fraction 2599001 2601500)" \
  --from 2599001 --to 2601500 --size 800x600 "$tmp/spike.km01" "$tmp/zoom.png"
check_chart "the same, samples 2599901 to 2600300, one by one" "$tmp/samples.png" \
  "spike 800 600 $(fraction 2599901 2600300)" \
  --from=2599901 --to=2600300 --size=800x600 "$tmp/spike.km01" "$tmp/samples.png"

# Wrong usage: status 2 and the usage line. DEMO and OUT stand for the demo and an output.
: >"$tmp/input"
while IFS='|' read -r what text args; do
  read -ra arguments <<<"$args"
  arguments=("${arguments[@]/#DEMO/$demo}")
  arguments=("${arguments[@]/#OUT/$tmp/refused}")
  check_refused "$what" 2 "$text" "${arguments[@]}"
done <<'EOF'
no output file|usage: sampledump-plot|
a sample number 0|--from needs a sample number|--from 0 DEMO OUT.png
a sample number that is no number|--to needs a sample number|--to 12k DEMO OUT.png
--to before --from|comes before|--from 20 --to 10 DEMO OUT.png
an option without its value|--size needs a value|DEMO OUT.png --size
a size that is no size|--size needs WIDTHxHEIGHT|--size 1200 DEMO OUT.png
a size too small|--size must lie between|--size 399x300 DEMO OUT.png
an unknown option|unknown option '--form'|--form 1 DEMO OUT.png
an output that is no PNG|must end in .png|DEMO OUT.txt
EOF

# Standard input that is no chart's worth: each case is a description, then the input as a
# printf format, then the text the message must hold.
while IFS='|' read -r what input expected; do
  # shellcheck disable=SC2059 # the input is a printf format by design
  printf "$input" >"$tmp/input"
  check_refused "$what" 1 "$expected" "$tmp/refused.png"
done <<'EOF'
empty input||the input is empty
free text|hello, world\n|line 1 is not sampledump output: "hello, world"
three fields|::\t1\t2\n|line 1 is not sampledump output
a value that is no number|::\t1\t2\t3\n::\t1\tx\t3\n|line 2 is not sampledump output
a bad time|12:05\t1\t2\t3\n|line 1 is not sampledump output
sampledump's own message|Incorrect input file\n|not sampledump output: "Incorrect input file"
EOF

: >"$tmp/input"
check_refused "a recording sampledump cannot open" 1 \
  "sampledump failed (status 255): Error opening [$tmp/missing.km01]" \
  "$tmp/missing.km01" "$tmp/refused.png"
check_refused "a range past the end" 1 \
  "no samples from 5000001 to the end: there are only 5000000" \
  --from 5000001 "$tmp/spike.km01" "$tmp/refused.png"

# No gnuplot on PATH: PATH holds only the tools the script and this test use.
mkdir "$tmp/bin"
for tool in bash awk cat grep head mktemp rm sed tr; do
  ln -s "$(command -v "$tool")" "$tmp/bin/$tool"
done
PATH=$tmp/bin check_refused "no gnuplot on PATH" 1 \
  "gnuplot not found; install the gnuplot-nox package" "$demo" "$tmp/refused.png"

"$plot" --help >"$tmp/help"
for word in --from --to --size SAMPLEDUMP SAMPLE_ENVELOPE; do
  grep -q -- "$word" "$tmp/help" || fail "--help does not mention $word"
done

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
