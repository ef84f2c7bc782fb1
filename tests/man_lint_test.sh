#!/usr/bin/env bash
# Checks that manual pages format without a single warning under mandoc's linter and groff.
#
#   man_lint_test.sh PAGE...
#
# Skipped (status 77) when neither mandoc nor groff is installed, or fails when
# SAMPLEDUMP_REQUIRE_OPTIONAL=1.
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 PAGE..." >&2
  exit 2
fi

have_mandoc=0
have_groff=0
command -v mandoc >/dev/null 2>&1 && have_mandoc=1
command -v groff >/dev/null 2>&1 && have_groff=1
if ((!have_mandoc && !have_groff)); then
  echo "SKIPPED: mandoc not found; install the Debian package mandoc"
  if [[ ${SAMPLEDUMP_REQUIRE_OPTIONAL:-} == 1 ]]; then exit 1; fi
  exit 77
fi

failures=0
# Runs a formatter; any output at all is a warning and fails the check.
lint() { # WHAT COMMAND...
  local what=$1 out
  shift
  if out=$("$@" 2>&1) && [[ -z $out ]]; then
    echo "ok: $what"
  else
    printf 'FAIL: %s reports:\n%s\n' "$what" "$out" >&2
    failures=$((failures + 1))
  fi
}

for page in "$@"; do
  ((!have_mandoc)) || lint "mandoc -T lint $page" mandoc -T lint "$page"
  if ((have_groff)); then
    lint "groff -ww -z -man $page" groff -ww -z -man "$page"
    lint "groff -ww -z -man -Tutf8 $page" groff -ww -z -man -Tutf8 "$page"
  fi
done
((failures == 0))
