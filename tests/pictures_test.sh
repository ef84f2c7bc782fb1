#!/usr/bin/env bash
# The pictures of the docs and docs/make_pictures.sh, which makes them:
#   - every picture README.md and docs/*.md show lies in docs/ and is one the script makes;
#   - every picture in docs/ is one the script makes, and shown by a text;
#   - the script, run into a temporary folder for one of its parts (the charts, or the page's
#     screenshots), writes the pictures it lists for that part and no others, each a PNG of the
#     width and height of the one in docs/;
#   - what it says a picture shows ("NAME shows: [PHRASE]..."), every alt text of the picture
#     says too.
#
#   pictures_test.sh SOURCE_DIR PROGRAMS plots
#   pictures_test.sh SOURCE_DIR PROGRAMS page PAGE
#
# PROGRAMS is the build folder with sampledump-generate and sampledump-plot beside its parts.
# The charts need gnuplot; the page needs node, chromium and web/node_modules. Without one,
# the test is skipped (status 77), or fails when SAMPLEDUMP_REQUIRE_OPTIONAL=1.
set -euo pipefail

if (($# < 3)) || [[ $3 != plots && $3 != page ]] || [[ $3 == page && $# != 4 ]]; then
  echo "usage: $0 SOURCE_DIR PROGRAMS plots | SOURCE_DIR PROGRAMS page PAGE" >&2
  exit 2
fi
source_dir=$1
programs=$2
part=$3
page=${4:-}
script=$source_dir/docs/make_pictures.sh

failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# The pictures a text (a path from the source folder) shows as Markdown images, one a line:
# the picture's path from the source folder, resolved from the text's folder, a tab, its alt
# text.
shown_by() { # TEXT
  local text=$1 folder target alt
  folder=$(dirname "$text")
  grep -oE '!\[[^]]*\]\([^) ]+' "$text" | sed -E 's/^!\[([^]]*)\]\((.*)$/\2\t\1/' |
    while IFS=$'\t' read -r target alt; do
      [[ $target == *://* ]] && continue
      printf '%s\t%s\n' "$(realpath -m --relative-to=. "$folder/$target")" "$alt"
    done
}

mapfile -t made < <("$script" --list)
mapfile -t made_here < <("$script" --only "$part" --list)
is_made() { [[ " ${made[*]} " == *" $1 "* ]]; }

cd "$source_dir"
shown=()
alts=() # "picture<TAB>alt text", for each showing of a picture
for text in README.md docs/*.md; do
  while IFS=$'\t' read -r picture alt; do
    shown+=("$picture")
    alts+=("$picture"$'\t'"$alt")
    if [[ $picture != docs/* ]] || [[ ! -f $picture ]]; then
      fail "$text shows $picture, which is no picture in docs/"
    elif ! is_made "${picture#docs/}"; then
      fail "$text shows $picture, which $script does not make"
    fi
  done < <(shown_by "$text")
done
for picture in docs/*.png docs/*.svg docs/*.jpg docs/*.gif; do
  [[ -e $picture ]] || continue
  is_made "${picture#docs/}" || fail "$picture is not made by $script"
done
for name in "${made[@]}"; do
  [[ -f docs/$name ]] || fail "$script makes $name, which is not in docs/"
  [[ " ${shown[*]} " == *" docs/$name "* ]] || fail "$script makes docs/$name, which no text shows"
done
echo "ok: ${#shown[@]} pictures shown, ${#made[@]} made by $script"

# shellcheck source=tests/optional_program.sh
. "$source_dir/tests/optional_program.sh"
if [[ $part == plots ]]; then
  require_program gnuplot gnuplot-nox
else
  if [[ -n ${SAMPLEDUMP_WEB_MISSING:-} ]]; then
    optional_missing="$SAMPLEDUMP_WEB_MISSING
"
  fi
  have_program node nodejs
  have_program "${CHROMIUM:-/usr/bin/chromium}" chromium
  [[ -d web/node_modules/playwright-core ]] || optional_missing="${optional_missing}SKIPPED: playwright-core not found; run npm ci --prefix web (Debian package npm)
"
  end_if_missing
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pictures-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
run=("$script" --only "$part" --programs "$programs" -o "$tmp/out")
[[ $part == page ]] && run+=(--page "$page")
if ! "${run[@]}" >"$tmp/log" 2>&1; then
  fail "${run[*]}: $(cat "$tmp/log")"
else
  sed 's/^/  /' "$tmp/log"
fi

# The width and height in a PNG's header, or nothing for a file that is no PNG.
png_size() { # FILE
  [[ $(head -c 8 "$1" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || return 0
  od -An -tu4 --endian=big -j16 -N8 "$1" | xargs
}

mapfile -t written < <(cd "$tmp/out" 2>/dev/null && LC_ALL=C ls)
[[ "${written[*]}" == "$(printf '%s\n' "${made_here[@]}" | LC_ALL=C sort | xargs)" ]] ||
  fail "$part: wrote ${written[*]}; lists ${made_here[*]}"
for name in "${made_here[@]}"; do
  [[ -f $tmp/out/$name ]] || continue
  size=$(png_size "$tmp/out/$name")
  if [[ -z $size ]]; then
    fail "$name: not a PNG"
  elif [[ $size != "$(png_size "docs/$name")" ]]; then
    fail "$name: $size, where docs/$name is $(png_size "docs/$name")"
  else
    echo "ok: $name, $size, as in docs/"
  fi
done

# Each "NAME shows: [PHRASE]..." line of the log: each phrase in every alt text of docs/NAME.
while read -r name phrases; do
  name=${name%:}
  while read -r phrase; do
    [[ -n $phrase ]] || continue
    for entry in "${alts[@]}"; do
      [[ ${entry%%$'\t'*} == "docs/$name" ]] || continue
      if [[ ${entry#*$'\t'} == *"$phrase"* ]]; then
        echo "ok: docs/$name: its alt text says $phrase"
      else
        fail "docs/$name shows $phrase, which its alt text does not say: ${entry#*$'\t'}"
      fi
    done
  done < <(grep -oE '\[[^]]*\]' <<<"$phrases" | sed 's/^\[//; s/\]$//')
done < <(sed -n 's/^\([^ ]*\) shows: /\1: /p' "$tmp/log")

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
