#!/usr/bin/env bash
# sampledump-generate: exact sizes, the same bytes for the same seed, other bytes for
# another seed, and recordings sampledump reads to the end.
#
#   generate_test.sh SAMPLEDUMP_GENERATE SAMPLEDUMP
set -euo pipefail
generate=$1
sampledump=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/generate-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mapfile -t profiles < <("$generate" --list-profiles)
((${#profiles[@]} >= 3)) || fail "--list-profiles named fewer than three profiles"
for profile in "${profiles[@]}"; do
  for size in 0 3 5 1000 300000; do
    "$generate" -f --profile "$profile" --seed 7 --size $size "$tmp/a"
    "$generate" --profile "$profile" --seed 7 --size $size >"$tmp/b"
    [ "$(wc -c <"$tmp/a")" -eq $size ] || fail "$profile $size: wrong size"
    cmp -s "$tmp/a" "$tmp/b" || fail "$profile $size: seed 7 gave two different files"
    if [ $size -ge 4 ]; then
      "$sampledump" "$tmp/a" >/dev/null || fail "$profile $size: sampledump failed"
    fi
  done
  "$generate" -f --profile "$profile" --seed 8 --size 1000 "$tmp/c"
  "$generate" --force --profile "$profile" --seed 7 --size 1000 "$tmp/a"
  ! cmp -s "$tmp/a" "$tmp/c" || fail "$profile: seeds 7 and 8 gave the same file"
done

# The realistic mix has both kinds of sample line.
"$generate" --profile mix --seed 1 --size 200K "$tmp/mix"
"$sampledump" "$tmp/mix" >"$tmp/mix.txt" || fail "sampledump failed on the mix"
grep -q '^::	' "$tmp/mix.txt" || fail "mix printed no untimed line"
grep -q '^[0-9][0-9]:' "$tmp/mix.txt" || fail "mix printed no timed line"

# Noisy values cover the whole range of a signed byte.
"$generate" --profile noisy --seed 1 --size 200K | "$sampledump" /dev/stdin |
  awk -F '\t' '{ for (i = 2; i <= 4; i++) { if ($i < lo) lo = $i; if ($i > hi) hi = $i } }
                END { exit !(lo == -128 && hi == 127) }' || fail "noisy values do not span -128..127"

# A small realistic recording crosses midnight, and its clock jumps five minutes forward and
# two seconds back (its cut last record is sampledump-info's to find).
"$generate" --profile realistic --seed 3 --size 3M "$tmp/real"
"$sampledump" "$tmp/real" | awk -F '\t' '
  $1 != "::" { split($1, t, ":"); s = t[1] * 3600 + t[2] * 60 + t[3]
               if (n++) { d = s - last; if (d < -43200) midnight++; else if (d < 0) back++
                          else if (d > 200) gap++ }
               last = s }
  END { exit !(midnight == 1 && back == 1 && gap == 1) }' ||
  fail "realistic: not one midnight, one step back and one gap"

# Bad arguments are refused.
if "$generate" --profile nonsense "$tmp/x" 2>/dev/null; then fail "accepted a bad profile"; fi
if "$generate" --size 10M >/dev/full 2>/dev/null; then fail "reported success on a full disk"; fi
echo ok
