#!/usr/bin/env bash
# sampledump-cut as a user runs it: pieces, splits and joins that print the original's lines,
# from files and pipes; every refusal (status 2, nothing written); the failures (status 1)
# that leave the output as it was and no temporary behind: a full disk, a read error, and a
# signal part-way.
#
#   cut_test.sh SAMPLEDUMP_CUT SAMPLEDUMP SAMPLEDUMP_GENERATE VERSION
set -euo pipefail

if (($# != 4)); then
  echo "usage: $0 SAMPLEDUMP_CUT SAMPLEDUMP SAMPLEDUMP_GENERATE VERSION" >&2
  exit 2
fi
cut=$1
dump=$2
generate=$3
version=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/sampledump-cut-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The folder's files, one name a line: what a run left behind.
files() { find . -maxdepth 1 -type f -o -maxdepth 1 -type l | sort | tr '\n' ' '; }

# Runs the cut; sets status, out (standard output) and err (standard error).
run() {
  status=0
  "$cut" "$@" >out.bin 2>err.txt || status=$?
  err=$(<err.txt)
  rm -f out.bin err.txt
}

# Expects a status and a message part, and the folder as it was before.
expect_refused() { # STATUS MESSAGE_PART ARG...
  local want=$1 part=$2 before
  shift 2
  before=$(files)
  run "$@"
  [[ $status == "$want" ]] || fail "$* gave status $status, not $want: $err"
  [[ $err == *"$part"* ]] || fail "$* said '$err', not '$part'"
  [[ $(files) == "$before" ]] || fail "$* left $(files), not $before"
}

"$generate" --profile mix --seed 5 --size 300K rec.km01
"$dump" rec.km01 >rec.txt
samples=$(wc -l <rec.txt)

# A piece, its message, and the same piece from a pipe and to standard output.
run --from 1001 --to 2000 rec.km01 -o piece.km01
[[ $status == 0 ]] || fail "cut gave status $status: $err"
"$dump" piece.km01 | cmp -s - <(sed -n 1001,2000p rec.txt) || fail "piece 1001..2000 differs"
[[ $err == "sampledump-cut: rec.km01: samples 1001 to 2000, 1/"*" to 1/"*" -> piece.km01" ]] ||
  fail "range message: $err"
# The cut stops reading after sample 2000, so cat may end on SIGPIPE: the cut's status counts.
{ cat rec.km01 || true; } | "$cut" -q --from=1001 --to=2000 /dev/stdin -o - 2>err.txt >pipe.km01 ||
  fail "cut from a pipe to standard output failed"
[[ ! -s err.txt ]] || fail "--quiet still said $(<err.txt)"
cmp -s pipe.km01 piece.km01 || fail "a pipe gave another piece than the file"
run --from $((samples - 2)) --to $((samples + 50)) rec.km01 -o end.km01
"$dump" end.km01 | cmp -s - <(tail -n 3 rec.txt) || fail "piece to past the end differs"
[[ $err == *"samples $((samples - 2)) to $samples, the last ($((samples + 50)) asked)"* ]] ||
  fail "a range past the end is not said: $err"
rm -f piece.km01 pipe.km01 end.km01 err.txt

# Split and join on every profile, from files and from a pipe.
mapfile -t profiles < <("$generate" --list-profiles)
for p in "${profiles[@]}"; do
  "$generate" --profile "$p" --seed 2 --size 200K "$p.km01"
  n=$("$dump" "$p.km01" | wc -l)
  "$cut" -q --every $((n / 5 + 1)) "$p.km01" -o "$p" || fail "$p: --every failed"
  cat "$p"-*.km01 >/dev/null || fail "$p: no pieces"
  [[ $(find . -name "$p-*.km01" | wc -l) == 5 ]] || fail "$p: not 5 pieces"
  for piece in "$p"-*.km01; do "$dump" "$piece"; done | cmp -s - <("$dump" "$p.km01") ||
    fail "$p: the pieces' lines differ"
  "$cut" -q --join "$p"-*.km01 -o "$p.joined" || fail "$p: --join failed"
  "$dump" "$p.joined" | cmp -s - <("$dump" "$p.km01") || fail "$p: joined lines differ"
  rm "$p"-*.km01 "$p.joined"
  # shellcheck disable=SC2002
  cat "$p.km01" | "$cut" -q --every 1000 /dev/stdin -o "$p" || fail "$p: --every from a pipe"
  for piece in "$p"-*.km01; do "$dump" "$piece"; done | cmp -s - <("$dump" "$p.km01") ||
    fail "$p: the pieces of a pipe differ"
  rm "$p"-*.km01 "$p.km01"
done

# Wrong command lines.
for args in "" "rec.km01" "-o x.km01" "--from 0 rec.km01 -o x.km01" "--from x rec.km01 -o x.km01" \
  "--from 5 --to 3 rec.km01 -o x.km01" "rec.km01 rec.km01 -o x.km01" "--every 0 rec.km01 -o x" \
  "--every 10 --from 2 rec.km01 -o x" "--join --to 4 rec.km01 -o x.km01" "--bogus rec.km01 -o x" \
  "--every 10 rec.km01 -o -" "--to"; do
  # shellcheck disable=SC2086  # the arguments are words
  expect_refused 2 "sampledump-cut: " $args
done

# Outputs that are the input, or exist.
ln -s rec.km01 link.km01
ln rec.km01 hard.km01
cp rec.km01 copy.km01
for out in rec.km01 ./rec.km01 link.km01 hard.km01; do
  expect_refused 2 "is the input rec.km01" --force --to 5 rec.km01 -o "$out"
  expect_refused 2 "is the input" --force --join copy.km01 rec.km01 -o "$out"
done
ln rec.km01 rec-0002.km01
expect_refused 2 "rec-0002.km01: is the input rec.km01" --force --every 100 rec.km01 -o rec
rm rec-0002.km01
expect_refused 2 "copy.km01: exists; --force replaces it" --to 5 rec.km01 -o copy.km01
status=0
"$cut" --to 5 rec.km01 -o - >>hard.km01 2>err.txt || status=$?
[[ $status == 2 ]] || fail "standard output that is the input gave status $status"
cmp -s hard.km01 rec.km01 || fail "standard output that is the input was written"
rm -f err.txt
cmp -s rec.km01 copy.km01 || fail "the input changed"
touch old-0003.km01
expect_refused 2 "old-0003.km01: exists" --every 100 rec.km01 -o old
run --force --to 5 rec.km01 -o copy.km01
"$dump" copy.km01 | cmp -s - <(head -n 5 rec.txt) || fail "--force did not replace the output"
rm -f link.km01 hard.km01 copy.km01 old-0003.km01

# Failures: status 1, a message, the output as it was and no temporary.
echo "before" >kept.km01
before=$(files)
run --to 5 "$work" -o kept.km01 --force
[[ $status == 1 && $err == *"read error"* ]] || fail "a folder as input: status $status, $err"
[[ $(files) == "$before" && $(<kept.km01) == before ]] || fail "a read error left $(files)"
run --from $((samples + 1)) rec.km01 -o none.km01
[[ $status == 1 && $err == *"has no sample $((samples + 1)): it holds $samples samples"* ]] ||
  fail "a range past the end: status $status, $err"
[[ $(files) == "$before" ]] || fail "an empty range left $(files)"
if [[ -w /dev/full ]]; then
  status=0
  "$cut" rec.km01 -o - >/dev/full 2>err.txt || status=$?
  [[ $status == 1 && $(<err.txt) == *"standard output: write error: No space left"* ]] ||
    fail "/dev/full: status $status, $(<err.txt)"
  rm -f err.txt
fi
# A signal while the cut waits for its input: the temporary goes with the process.
mkfifo live
"$cut" live -o live.km01 2>/dev/null &
pid=$!
exec 3>live
head -c 20000 rec.km01 >&3
for _ in $(seq 50); do
  compgen -G "live.km01.part-*" >/dev/null && break
  sleep 0.1
done
compgen -G "live.km01.part-*" >/dev/null || fail "no temporary while the cut runs"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
exec 3>&-
rm -f live
[[ $status == 143 ]] || fail "the interrupted cut ended with status $status"
[[ $(files) == "$before" ]] || fail "the interrupted cut left $(files)"

# Help and version.
run --help
[[ $status == 0 ]] || fail "--help gave status $status"
[[ $("$cut" --help) == "usage: sampledump-cut "* ]] || fail "--help prints no usage"
[[ $("$cut" --version) == "sampledump-cut $version" ]] || fail "--version: $("$cut" --version)"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "sampledump-cut: all checks passed"
