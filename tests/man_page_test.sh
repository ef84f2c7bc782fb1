#!/bin/sh
# Checks the manual page: it formats without a single warning under mandoc's linter and
# under groff, it has the sections a reader looks for, and it quotes every message that
# sampledump prints word for word.
#
#   man_page_test.sh PAGE
#
# Needs mandoc or groff (both, where both are installed); fails when neither is there.

set -u

if [ $# -ne 1 ]; then
  echo "usage: $0 PAGE" >&2
  exit 2
fi
page=$1
[ -r "$page" ] || { echo "FAIL: cannot read $page" >&2; exit 1; }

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

linters=0
if command -v mandoc >/dev/null 2>&1; then
  linters=$((linters + 1))
  lint "mandoc -T lint" mandoc -T lint "$page"
fi
if command -v groff >/dev/null 2>&1; then
  linters=$((linters + 1))
  # The default device lays the page out for print, utf8 for the terminal; both must be clean.
  lint "groff -ww -z -man" groff -ww -z -man "$page"
  lint "groff -ww -z -man -Tutf8" groff -ww -z -man -Tutf8 "$page"
fi
if [ "$linters" -eq 0 ]; then
  echo "FAIL: neither mandoc nor groff is installed; install the mandoc or groff package" >&2
  exit 1
fi

# The page as a reader sees it, as one line: no bold or underline, no hyphenation, and
# the line breaks turned into single spaces, so a message broken across lines still matches.
if command -v groff >/dev/null 2>&1; then
  text=$(groff -man -Tascii -rHY=0 -P-c -P-b -P-u "$page" 2>/dev/null)
else
  backspace=$(printf '\b')
  text=$(mandoc -T ascii "$page" 2>/dev/null | sed "s/.$backspace//g")
fi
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

# Section headings, each on a line of its own at the left margin.
for section in NAME SYNOPSIS DESCRIPTION "FILE FORMAT" OUTPUT "EXIT STATUS" DIAGNOSTICS \
  EXAMPLES NOTES "SEE ALSO"; do
  if printf '%s\n' "$text" | grep -qx "$section"; then
    echo "ok: section $section"
  else
    fail "the page has no section $section"
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
