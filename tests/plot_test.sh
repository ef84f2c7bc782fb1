#!/usr/bin/env bash
# Checks sampledump-plot end to end with sampledump-plot-columns, sampledump-plot.gp and gnuplot,
# reading the charts back with png_check.py:
#   - the demo recording, in three stacked panels, as PNG and as SVG;
#   - 5 million samples, zero but for one of 200 on channel 1: the peak shows, in place, on the
#     whole recording and zoomed in by sample numbers, as a band and sample by sample;
#   - five minutes of timed samples across midnight with one such peak: zoomed in by time, on
#     the second day, the peak shows where its time says, under time labels;
#   - every row of the table of addresses: the samples its range resolves to in the title, a
#     start in a gap noted on standard error; each error's message and status, and no output;
#   - a zoom across the clock's gap and its step back: each marked, with its length, and the
#     axis's name saying it is not proportional to time;
#   - wrong options get the usage and status 2; a recording that cannot be drawn, a range past
#     the end and a missing gnuplot get a message and status 1, and leave no output file.
#
#   plot_test.sh SAMPLEDUMP_PLOT DEMO_RECORDING PNG_CHECK ADDRESS_TABLE
#
# SAMPLEDUMP_PLOT must lie beside sampledump-plot-columns and sampledump-plot.gp, as in the
# build folder. Needs gnuplot and python3: without one, it is skipped (status 77), or fails
# when SAMPLEDUMP_REQUIRE_OPTIONAL=1.
set -euo pipefail

if (($# != 4)); then
  echo "usage: $0 SAMPLEDUMP_PLOT DEMO_RECORDING PNG_CHECK ADDRESS_TABLE" >&2
  exit 2
fi
plot=$1
demo=$2
png_check=$3
table=$4
fixtures=$(dirname "$table")/addresses

# shellcheck source=tests/optional_program.sh
. "$(dirname "$0")/optional_program.sh"
require_program gnuplot gnuplot-nox
require_python

tmp=$(mktemp -d "${TMPDIR:-/tmp}/plot-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# Runs sampledump-plot with ARGS and checks the chart it wrote with png_check.py: CHECK is the
# check's mode and the arguments after the chart's path, separated by '|'.
check_chart() { # WHAT CHART "CHECK" ARGS...
  local what=$1 chart=$2 status=0
  local -a check
  IFS='|' read -ra check <<<"$3"
  shift 3
  "$plot" "$@" </dev/null 2>"$tmp/err" || status=$?
  if ((status != 0)) || [[ -s $tmp/err ]]; then
    fail "$what: exit status $status, standard error: $(cat "$tmp/err")"
  elif ! "$python" "$png_check" "${check[0]}" "$chart" "${check[@]:1}" >"$tmp/check" 2>&1; then
    fail "$what: $(grep -v '^ok' "$tmp/check" | tr '\n' ' ')"
  else
    echo "ok: $what ($(wc -l <"$tmp/check") checks)"
  fi
}

# Runs sampledump-plot with ARGS and checks that it failed with STATUS and a message holding
# TEXT, and left no $tmp/refused.png behind.
check_refused() { # WHAT STATUS TEXT ARGS...
  local what=$1 want=$2 text=$3 status=0
  shift 3
  "$plot" "$@" </dev/null >/dev/null 2>"$tmp/err" || status=$?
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

# The demo: 70 samples, 5 of them timed, drawn sample by sample; the same as SVG, where its
# texts can be read: time labels below, sample numbers above.
check_chart "the demo recording" "$tmp/demo.png" "panels|1200|900" "$demo" "$tmp/demo.png"
check_chart "the demo recording as SVG, 800x600" "$tmp/demo.svg" \
  "svg|800|600|+0.2 s|seconds after 1/17:20:05.6038|60" \
  --size 800x600 "$demo" "$tmp/demo.svg"

# A chart over an older file is refused without --force; with it, it replaces the file whole,
# through a temporary beside it that does not stay, with the mode a new file gets; a refused
# run leaves the older file as it was.
printf 'an older chart' >"$tmp/older.png"
chmod 600 "$tmp/older.png"
status=0
"$plot" "$demo" "$tmp/older.png" 2>"$tmp/err" || status=$?
[[ $status == 2 && $(<"$tmp/err") == "sampledump-plot: $tmp/older.png: exists; --force replaces it" ]] ||
  fail "a chart over an older one without --force: status $status, $(<"$tmp/err")"
[[ $(<"$tmp/older.png") == "an older chart" ]] || fail "a refused chart changed the older one"
check_chart "the demo over an older chart" "$tmp/older.png" "panels|1200|900" -f "$demo" "$tmp/older.png"
leftover=$(find "$tmp" -maxdepth 1 -name '.sampledump-*')
[[ -z $leftover ]] || fail "a temporary was left beside the chart: $leftover"
[[ $(stat -c %a "$tmp/older.png") == "$(printf '%o' $((0666 & ~0$(umask))))" ]] ||
  fail "the chart has mode $(stat -c %a "$tmp/older.png") rather than a new file's"
cp "$tmp/older.png" "$tmp/kept.png"
if "$plot" -f "$tmp/missing.km01" "$tmp/older.png" 2>/dev/null; then fail "a missing recording was plotted"; fi
cmp -s "$tmp/older.png" "$tmp/kept.png" || fail "a refused run changed the chart that was there"

# 5,000,000 a records, all samples zero but channel 1's at sample 2,600,001, which shows 200:
# offsets of 100 in force for that record alone, added to a sample of 100.
samples=5000000
spike=2600001
"$python" -c "
import sys
before, after = $spike - 1, $samples - $spike
sys.stdout.buffer.write(b'KM01' + b'a\0\0\0' * before + b'C\0\x64\0' + b'a\0\x64\0' +
                        b'C\0\0\0' + b'a\0\0\0' * after)" >"$tmp/spike.km01"
# Where the spike, or sample SPIKE, stands on an x axis from FIRST to LAST, as a fraction of its
# length.
fraction() { awk -v a="$1" -v b="$2" -v s="${3:-$spike}" 'BEGIN { print (s - a) / (b - a) }'; }
check_chart "one high sample in $samples" "$tmp/spike.png" \
  "spike|1200|900|$(fraction 1 $samples)" "$tmp/spike.km01" "$tmp/spike.png"
# 2500 samples: more than the 1086 columns of a 1200-pixel chart, so still a band.
check_chart "the same, samples 2599001 to 2601500" "$tmp/zoom.png" \
  "spike|800|600|$(fraction 2599001 2601500)" \
  --from 2599001 --to 2601500 --size 800x600 "$tmp/spike.km01" "$tmp/zoom.png"
check_chart "the same, samples 2599901 to 2600300, one by one" "$tmp/samples.png" \
  "spike|800|600|$(fraction 2599901 2600300)" \
  --from=2599901 --to=2600300 --size=800x600 "$tmp/spike.km01" "$tmp/samples.png"

# Five minutes at 256 samples a second from 23:58:00, every 64th sample timed, all zero but
# channel 1 at 00:00:30.5 on the second day, which shows 200. Zoomed in from 00:00:20 to
# 00:00:40 on day 2, the samples drawn run from the one timed at 00:00:20 to the one before
# the timed sample at 00:00:40.25.
"$python" -c "
import struct, sys
peak = (2 * 60 + 30) * 256 + 128
out = [b'KM01']
for n in range(5 * 60 * 256):
    values = b'\0\x64\0' if n == peak else b'\0\0\0'
    if n == peak:
        out.append(b'C\0\x64\0')
    if n % 64 == 0:
        second, tick = divmod((23 * 3600 + 58 * 60) * 65536 + n * 256, 65536)
        second %= 86400
        out.append(b'A' + bytes([second // 3600, second // 60 % 60, second % 60]) +
                   struct.pack('>I', tick) + values)
    else:
        out.append(b'a' + values)
    if n == peak:
        out.append(b'C\0\0\0')
sys.stdout.buffer.write(b''.join(out))" >"$tmp/midnight.km01"
zoom=$(fraction $((140 * 256 + 1)) $((160 * 256 + 64)) $((150 * 256 + 129)))
check_chart "a peak on day 2 at 00:00:30.5, zoomed in by time" "$tmp/time.png" \
  "spike|1200|900|$zoom" --from 2/00:00:20 --to 2/00:00:40 "$tmp/midnight.km01" "$tmp/time.png"
check_chart "the same as SVG: time labels, the day in the axis's name" "$tmp/time.svg" \
  "svg|1200|900|00:00:24|00:00:30|time of day on day 2" \
  --from 2/00:00:20 --to 2/00:00:40 "$tmp/midnight.km01" "$tmp/time.svg"
check_chart "the whole five minutes: labels with the day, across midnight" "$tmp/days.svg" \
  "svg|1200|900|1/23:59:00|2/00:00:00|day/time of day" \
  "$tmp/midnight.km01" "$tmp/days.svg"

# Wrong usage: status 2 and the usage line. DEMO and OUT stand for the demo and an output.
while IFS='|' read -r what text args; do
  read -ra arguments <<<"$args"
  arguments=("${arguments[@]/#DEMO/$demo}")
  arguments=("${arguments[@]/#OUT/$tmp/refused}")
  check_refused "$what" 2 "$text" "${arguments[@]}"
done <<'CASES'
no output file|usage: sampledump-plot|DEMO
a sample number 0|--from: '0': samples count from 1|--from 0 DEMO OUT.png
a sample number that is no number|--to: '12k': not an address|--to 12k DEMO OUT.png
a time past 23:59|a time of day runs from 00:00 to 23:59:59.9999|--from 2/24:00 DEMO OUT.png
day 0|days count from 1|--from 0/06:00 DEMO OUT.png
an option without its value|--size needs a value|DEMO OUT.png --size
a size that is no size|--size needs WIDTHxHEIGHT|--size 1200 DEMO OUT.png
a size too small|--size must lie between|--size 399x300 DEMO OUT.png
an unknown option|unknown option '--form'|--form 1 DEMO OUT.png
an output that is neither PNG nor SVG|must end in .png or .svg|DEMO OUT.txt
CASES

# Recordings that cannot be drawn: each case is a description, the file's bytes as a printf
# format, the options, and the text the message must hold.
while IFS='|' read -r what bytes args expected; do
  # shellcheck disable=SC2059 # the bytes are a printf format by design
  printf "$bytes" >"$tmp/bad.km01"
  read -ra arguments <<<"$args"
  check_refused "$what" 1 "$expected" "${arguments[@]}" "$tmp/bad.km01" "$tmp/refused.png"
done <<'CASES'
a header alone|KM01||the recording holds no samples to plot
no header|hello, world\n||bad.km01: not a recording: no KM01 header
a range past the end|KM01a\0\0\0a\0\0\0|--from 3|sample 3 is past the last sample: the recording holds 2 samples
no timed sample to zoom on|KM01a\0\0\0|--from 06:00|the recording has no timed sample
CASES
check_refused "a recording that cannot be opened" 1 "missing.km01: cannot open" \
  "$tmp/missing.km01" "$tmp/refused.png"
check_refused "a time past the last" 1 \
  "3/00:00 is past the last timed sample: the recording's times run from 1/23:58:00.0000 to 2/00:02:59.7499" \
  --from 3/00:00 "$tmp/midnight.km01" "$tmp/refused.png"

# The table of addresses: each range in the chart's title, each error refused.
rows=0
while IFS=$'\t' read -r recording start end first last says; do
  [[ -z $recording || $recording == \#* ]] && continue
  rows=$((rows + 1))
  arguments=()
  [[ $start == - ]] || arguments+=(--from "$start")
  [[ $end == - ]] || arguments+=(--to "$end")
  what="$recording ${arguments[*]}"
  if [[ $first == error ]]; then
    status=1
    [[ $last == malformed ]] && status=2
    check_refused "$what" "$status" "$says" "${arguments[@]}" "$fixtures/$recording" "$tmp/refused.png"
    continue
  fi
  status=0
  "$plot" -f "${arguments[@]}" --size 800x600 "$fixtures/$recording" "$tmp/row.svg" 2>"$tmp/err" ||
    status=$?
  if ((status != 0)); then
    fail "$what: exit status $status: $(cat "$tmp/err")"
  elif ! grep -qF "samples $first to $last (" "$tmp/row.svg"; then
    fail "$what: the title does not say samples $first to $last"
  elif [[ $says == - ]]; then
    if [[ -s $tmp/err ]]; then fail "$what: standard error: $(cat "$tmp/err")"; fi
  elif ! grep -qF -- "$says" "$tmp/err"; then
    fail "$what: standard error does not hold '$says': $(cat "$tmp/err")"
  fi
done <"$table"
((rows > 30)) || fail "the table of addresses has $rows rows"
echo "ok: the table of addresses, $rows rows"

# A zoom across the clock's gap, and one across its step back: each marked with its length,
# no time label inside the gap, and the axis's name saying it is not proportional to time.
check_chart "a zoom across the clock's gap" "$tmp/gap.svg" \
  "svg|1200|900|gap 300.5 s|00:00:04|00:05:06|time of day on day 2 (not proportional to time: 1 gap, marked)" \
  --from 2/00:00:01 --to 2/00:05:10 "$fixtures/clock.km01" "$tmp/gap.svg"
check_chart "a zoom across the clock's step back" "$tmp/back.svg" \
  "svg|1200|900|back 1.5 s|time of day on day 2 (not proportional to time: 1 step back, marked)" \
  --from 2/00:05:06 --to 2/00:05:20 "$fixtures/clock.km01" "$tmp/back.svg"
if grep -qE '>00:0[1-4]:' "$tmp/gap.svg"; then
  fail "a time label stands inside the gap"
fi

# No gnuplot on PATH: PATH holds only the tools the script and this test use.
mkdir "$tmp/bin"
for tool in bash cat grep head mktemp rm; do
  ln -s "$(command -v "$tool")" "$tmp/bin/$tool"
done
PATH=$tmp/bin check_refused "no gnuplot on PATH" 1 \
  "gnuplot not found; install the gnuplot-nox package" "$demo" "$tmp/refused.png"

"$plot" --help >"$tmp/help"
for word in --from --to --size '[D/]HH:MM[:SS[.f]]' +S .svg SAMPLEDUMP_PLOT_COLUMNS SAMPLEDUMP_PLOT_GP; do
  grep -qF -- "$word" "$tmp/help" || fail "--help does not mention $word"
done

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
