#!/usr/bin/env bash
# Remakes every picture in docs/ from recordings that sampledump-generate writes (and the demo
# in examples/), each as the text that shows it says: the charts sampledump-plot draws, and the
# screenshots of sampledump-view.html that docs/page_pictures.mjs takes in headless chromium.
#
#   docs/make_pictures.sh [--programs DIR] [--page HTML] [--only plots|page] [-o OUT]
#   docs/make_pictures.sh [--only plots|page] --list
#
#   --programs DIR  the built programs (default build/test; build/web and build/release hold
#                   them too)
#   --page HTML     the web preset's page (default build/web/sampledump-view.html), which needs
#                   node, chromium and npm ci --prefix web
#   --only WHAT     the charts alone, or the page's screenshots alone
#   -o OUT          where the pictures go (default docs/)
#   --list          the name of every picture it makes (with --only, that part makes), one a
#                   line
#
# Run from anywhere; the defaults are taken from the repository holding this script. Beside
# what it runs, it prints "NAME shows: [PHRASE]..." for what a picture shows that the texts
# showing it must say (tests/pictures_test.sh checks their alt texts).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prog=docs/make_pictures.sh

# Every picture it makes, by the part that makes it; the texts that show them say how.
plots=(demo.png large.png realistic.png realistic-zoom.png)
shots=(view.png find-selection.png faulty-view.png)

usage() {
  echo "usage: $prog [--programs DIR] [--page HTML] [--only plots|page] [-o OUT]"
  echo "       $prog --list"
}
usage_error() {
  echo "$prog: $1" >&2
  usage >&2
  exit 2
}

programs=$root/build/test
page=$root/build/web/sampledump-view.html
out=$root/docs
only=
list=0
while (($#)); do
  case $1 in
    --programs | --page | --only | -o)
      (($# >= 2)) || usage_error "$1 needs a value"
      case $1 in
        --programs) programs=$2 ;;
        --page) page=$2 ;;
        --only) only=$2 ;;
        -o) out=$2 ;;
      esac
      shift 2
      ;;
    --list)
      list=1
      shift
      ;;
    -h | --help)
      usage
      exit 0
      ;;
    *) usage_error "unknown argument: $1" ;;
  esac
done
case $only in
  '' | plots | page) ;;
  *) usage_error "--only takes plots or page, not $only" ;;
esac
if ((list)); then
  [[ $only == page ]] || printf '%s\n' "${plots[@]}"
  [[ $only == plots ]] || printf '%s\n' "${shots[@]}"
  exit 0
fi

for program in sampledump-generate sampledump-plot sampledump-info; do
  [[ -x $programs/$program ]] || {
    echo "$prog: $programs/$program not found: build it with cmake --workflow --preset test" >&2
    exit 1
  }
done
# The work folder below is another, so every path given is made absolute first.
mkdir -p "$out"
out=$(cd "$out" && pwd)
programs=$(cd "$programs" && pwd)
page=$(realpath -m "$page")
generate=$programs/sampledump-generate
plot=$programs/sampledump-plot
info=$programs/sampledump-info

work=$(mktemp -d "${TMPDIR:-/tmp}/sampledump-pictures.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The recordings are named by their base names in the work folder, as the titles show them;
# the demo by examples/demo.km01, as docs/plot.md runs it.
cd "$work"
ln -s "$root/examples" examples

# Draws a chart with sampledump-plot's ARGS into OUT, whose name is the last of them; a message
# on standard error fails it, as a warning would spoil the picture.
chart() { # ARGS... NAME
  local name=${*: -1}
  local status=0
  "$plot" -f "${@:1:$#-1}" "$out/$name" 2>"$work/err" || status=$?
  if ((status != 0)) || [[ -s $work/err ]]; then
    echo "$prog: $name: sampledump-plot failed (status $status): $(cat "$work/err")" >&2
    exit 1
  fi
  echo "$name: sampledump-plot ${*}"
}

# Says what a picture shows that the texts showing it say too: each PHRASE in brackets, to be
# found in every alt text of the picture (tests/pictures_test.sh checks them).
shows() { # NAME PHRASE...
  local line="$1 shows:"
  shift
  for phrase; do line+=" [$phrase]"; done
  echo "$line"
}

# A whole number of what sampledump-info --json says of RECORDING with ARGS.
figure() { # KEY ARGS... RECORDING
  local key=$1
  shift
  "$info" --json "$@" | grep -oE "\"$key\":[0-9]+" | head -n 1 | cut -d: -f2
}

if [[ $only != page ]]; then
  chart examples/demo.km01 demo.png
  "$generate" --size 20M big.km01
  chart big.km01 large.png
  shows large.png "$(($(figure gaps big.km01) + $(figure step_backs big.km01))) faults"
  "$generate" --profile realistic --size 200M realistic.km01
  chart --size 1000x600 realistic.km01 realistic.png
  shows realistic.png "$(figure gaps realistic.km01) gaps and $(figure step_backs realistic.km01) steps back"
  zoom=(--from 2/06:20 --to 2/06:25)
  chart --size 1000x600 "${zoom[@]}" realistic.km01 realistic-zoom.png
  shows realistic-zoom.png \
    "samples $(figure from_sample "${zoom[@]}" realistic.km01) to $(figure to_sample "${zoom[@]}" realistic.km01)"
fi

if [[ $only != plots ]]; then
  command -v node >/dev/null || {
    echo "$prog: node not found: install the Debian package nodejs" >&2
    exit 1
  }
  "$generate" --profile realistic --size 20M realistic20.km01
  "$generate" --profile realistic --seed 5 --size 20M realistic20-seed5.km01
  "$generate" --profile faulty --size 20M faulty20.km01
  node "$root/docs/page_pictures.mjs" "$page" "$root/web/node_modules" "$work" "$out"
fi
