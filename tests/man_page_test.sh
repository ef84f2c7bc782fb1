#!/usr/bin/env bash
# Checks the manual pages: each formats without a single warning under mandoc's linter and
# under groff and has the sections a reader looks for; sampledump's page also quotes every
# message that sampledump prints word for word.
#
#   man_page_test.sh PAGE...
#
# Needs mandoc and groff. A missing one is reported as a skip (see optional_program.sh),
# after the checks the other one allows have run, so a fault still fails the test.

set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 PAGE..." >&2
  exit 2
fi
# shellcheck source=tests/optional_program.sh
. "$(dirname "$0")/optional_program.sh"
has_mandoc=false
has_groff=false
have_program mandoc mandoc && has_mandoc=true
have_program groff groff-base && has_groff=true
if ! $has_mandoc && ! $has_groff; then end_if_missing; fi

failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# Runs a formatter; any output at all is a warning and fails the check.
lint() {
  what=$1
  shift
  if out=$("$@" 2>&1) && [ -z "$out" ]; then
    echo "ok: $what reports nothing"
  else
    fail "$what reports:"
    printf '%s\n' "$out" >&2
  fi
}

# The page as a reader sees it: no bold or underline, no hyphenation.
render() { # PAGE
  if $has_groff; then
    groff -man -Tascii -rHY=0 -P-c -P-b -P-u "$1" 2>/dev/null
  else
    mandoc -T ascii "$1" 2>/dev/null | sed "s/.$(printf '\b')//g"
  fi
}

# Checks that each section heading stands on a line of its own at the left margin.
check_sections() { # PAGE_NAME TEXT SECTION...
  name=$1
  text=$2
  shift 2
  for section in "$@"; do
    if grep -qx "$section" <<<"$text"; then
      echo "ok: $name has section $section"
    else
      fail "$name has no section $section"
    fi
  done
}

for page in "$@"; do
  [ -r "$page" ] || { fail "cannot read $page"; continue; }
  name=$(basename "$page")
  if $has_mandoc; then lint "mandoc -T lint $name" mandoc -T lint "$page"; fi
  if $has_groff; then
    # The default device lays the page out for print, utf8 for the terminal; both must be clean.
    lint "groff -ww -z -man $name" groff -ww -z -man "$page"
    lint "groff -ww -z -man -Tutf8 $name" groff -ww -z -man -Tutf8 "$page"
  fi
  text=$(render "$page") || text=
  case $name in
    *.7)
      # A page of conventions describes no program, so it has no exit status.
      check_sections "$name" "$text" NAME SYNOPSIS DESCRIPTION "SEE ALSO"
      continue
      ;;
    sampledump.1) ;;
    *)
      check_sections "$name" "$text" NAME SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO"
      continue
      ;;
  esac
  check_sections "$name" "$text" NAME SYNOPSIS DESCRIPTION "FILE FORMAT" OUTPUT "EXIT STATUS" \
    DIAGNOSTICS EXAMPLES NOTES "SEE ALSO"
  # The line breaks turned into single spaces, so a message broken across lines still matches.
  flat=$(printf '%s\n' "$text" | tr -s ' \n\t' '   ')
  # Messages as sampledump prints them; the part after the last word is the variable part
  # (the program name's argument, the path, the system's reason).
  for message in \
    "sampledump filename" \
    "Error opening [" \
    "Incorrect input file" \
    "Error reading [" \
    "sampledump: write error: "; do
    case $flat in
      *"$message"*) echo "ok: the page quotes \"$message\"" ;;
      *) fail "the page does not quote the message \"$message\"" ;;
    esac
  done
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
end_if_missing
