#!/usr/bin/env bash
# Checks sampledump-plot's PNG as a person sees it, reading it back with png_check.py, on
# recordings of sampledump-generate:
#   - each channel's band in its own colour, channel 2's green as much as the others;
#   - the realistic profile's five faults of the clock, four of them within the first fifth of
#     the chart, each marked by a dashed line, and the labels that stand on boxes that neither
#     overlap nor touch;
#   - 45 samples of the faulty profile, 17 steps back: 17 dashed lines and labels apart;
#   - the whole faulty profile, tens of thousands of steps back: no line and no label, but a
#     strip shading where they lie, and their count in the axis's name.
#
#   plot_faults_test.sh SAMPLEDUMP_PLOT SAMPLEDUMP_GENERATE PNG_CHECK
#
# SAMPLEDUMP_PLOT must lie beside sampledump-plot-columns and sampledump-plot.gp, as in the
# build folder. Needs gnuplot and python3: without one, it is skipped (status 77), or fails
# when SAMPLEDUMP_REQUIRE_OPTIONAL=1.
set -euo pipefail

if (($# != 3)); then
  echo "usage: $0 SAMPLEDUMP_PLOT SAMPLEDUMP_GENERATE PNG_CHECK" >&2
  exit 2
fi
plot=$1
generate=$2
png_check=$3

# shellcheck source=tests/optional_program.sh
. "$(dirname "$0")/optional_program.sh"
require_program gnuplot gnuplot-nox
require_python

tmp=$(mktemp -d "${TMPDIR:-/tmp}/plot-faults-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# Checks CHART, drawn already, with png_check.py in MODE with ARGS.
check() { # WHAT MODE CHART ARGS...
  local what=$1 mode=$2 chart=$3
  shift 3
  if ! "$python" "$png_check" "$mode" "$chart" "$@" >"$tmp/check" 2>&1; then
    fail "$what: $(grep -v '^ok' "$tmp/check" | tr '\n' ' ')"
  else
    echo "ok: $what ($(wc -l <"$tmp/check") checks)"
  fi
}

# Draws CHART with ARGS; false after a failure.
draw() { # CHART ARGS...
  local chart=$1 status=0
  shift
  "$plot" "$@" "$chart" </dev/null 2>"$tmp/err" || status=$?
  if ((status != 0)) || [[ -s $tmp/err ]]; then
    fail "$chart: exit status $status, standard error: $(cat "$tmp/err")"
    return 1
  fi
}

"$generate" --profile realistic --size 20M "$tmp/realistic.km01"
"$generate" --profile faulty --size 1M "$tmp/faulty.km01"

# 5.1 million samples over five hours: gaps at samples 262145, 1048577 and 4194305 and steps
# back at 524289 and 2097153, the first two 56 pixels apart, closer than a label is wide.
if draw "$tmp/realistic.png" "$tmp/realistic.km01"; then
  check "the realistic profile: each channel in its colour" colours "$tmp/realistic.png" 1200 900
  check "the realistic profile: 5 faults, their labels apart" faults "$tmp/realistic.png" 1200 900 5 3
fi
if draw "$tmp/zoom.png" --from 5000 --to 5045 "$tmp/faulty.km01"; then
  check "45 samples of the faulty profile: 17 steps back, their labels apart" \
    faults "$tmp/zoom.png" 1200 900 17 3
fi
if draw "$tmp/faulty.png" "$tmp/faulty.km01"; then
  check "the faulty profile: each channel in its colour" colours "$tmp/faulty.png" 1200 900
  check "the faulty profile: its steps back shaded at the top" density "$tmp/faulty.png" 1200 900 0.9
fi
if draw "$tmp/faulty.svg" "$tmp/faulty.km01"; then
  check "the faulty profile as SVG: the count in the axis's name" svg "$tmp/faulty.svg" 1200 900 \
    "day/time of day (not proportional to time: 35008 steps back, shaded where they lie)"
fi

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
