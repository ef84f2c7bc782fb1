#!/usr/bin/env bash
# sampledump-cut as a user runs it: pieces, splits and joins that print the original's lines,
# from files and pipes; every row of the table of addresses; splits by time; every refusal
# (status 2, nothing written); the failures (status 1) that leave the output as it was and no
# temporary behind: a full disk, a read error, a range the input does not hold, and a signal
# part-way.
#
#   cut_test.sh SAMPLEDUMP_CUT SAMPLEDUMP SAMPLEDUMP_GENERATE VERSION ADDRESS_TABLE
set -euo pipefail

if (($# != 5)); then
  echo "usage: $0 SAMPLEDUMP_CUT SAMPLEDUMP SAMPLEDUMP_GENERATE VERSION ADDRESS_TABLE" >&2
  exit 2
fi
cut=$1
dump=$2
generate=$3
version=$4
table=$5
fixtures=$(cd "$(dirname "$table")/addresses" && pwd)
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
run --from $((samples - 2)) rec.km01 -o end.km01
"$dump" end.km01 | cmp -s - <(tail -n 3 rec.txt) || fail "piece to the end differs"
rm -f piece.km01 pipe.km01 end.km01 err.txt

# The table of addresses: each range cut gives exactly its lines, each error its message and
# status, with no output; a start in a gap is noted on standard error.
rows=0
while IFS=$'\t' read -r recording start end first last says; do
  [[ -z $recording || $recording == \#* ]] && continue
  rows=$((rows + 1))
  arguments=()
  [[ $start == - ]] || arguments+=(--from "$start")
  [[ $end == - ]] || arguments+=(--to "$end")
  what="$recording ${arguments[*]}"
  if [[ $first == error ]]; then
    want=1
    [[ $last == malformed ]] && want=2
    expect_refused "$want" "$says" "${arguments[@]}" "$fixtures/$recording" -o row.km01
    continue
  fi
  run "${arguments[@]}" "$fixtures/$recording" -o row.km01
  if [[ $status != 0 ]]; then
    fail "$what: status $status: $err"
  elif ! "$dump" row.km01 | cmp -s - <("$dump" "$fixtures/$recording" | sed -n "$first,${last}p"); then
    fail "$what: the piece is not lines $first to $last"
  elif [[ $err != *"samples $first to $last"* ]]; then
    fail "$what: the report does not say samples $first to $last: $err"
  elif [[ $says == - && $err == *note* ]] || [[ $says != - && $err != *"note: "*"$says"* ]]; then
    fail "$what: standard error says '$err', not the note '$says'"
  fi
  rm -f row.km01
done <"$table"
((rows > 30)) || fail "the table of addresses has $rows rows"

# A range by time on the second day: the piece's own days count from its first timed sample,
# so its times are on its day 1, that of sample 109 with the five sub-second digits its line
# prints. From a pipe, a range by time is refused; by number it is not.
clock=$fixtures/clock.km01
run --from 2/00:05:20 "$clock" -o day2.km01
"$dump" day2.km01 | cmp -s - <("$dump" "$clock" | sed -n '109,120p') || fail "2/00:05:20 differs"
run --from 1/00:05:20 --to 1/00:05:21 day2.km01 -o day1.km01
[[ $status == 0 && $err == *"samples 1 to 6, 1/00:05:14.60000 to 1/00:05:21.0000 "* ]] ||
  fail "the piece's days do not start at its first timed sample: $status, $err"
status=0
{ cat "$clock" || true; } | "$cut" -q --from 2/00:00 /dev/stdin -o pipe.km01 2>err.txt || status=$?
[[ $status == 2 && $(<err.txt) == *"needs a file, not a pipe"* ]] ||
  fail "a range by time from a pipe: status $status, $(<err.txt)"
[[ ! -e pipe.km01 ]] || fail "a range by time from a pipe left pipe.km01"
# Standard input that is a file is a file.
"$cut" -q --from 2/00:05:20 /dev/stdin -o pipe.km01 <"$clock" || fail "a file on standard input"
cmp -s pipe.km01 day2.km01 || fail "a file on standard input gave another piece"
rm -f pipe.km01
{ cat "$clock" || true; } | "$cut" -q --from 21 --to 28 /dev/stdin -o - >pipe.km01 2>err.txt ||
  fail "a range by number from a pipe: $(<err.txt)"
"$dump" pipe.km01 | cmp -s - <("$dump" "$clock" | sed -n '21,28p') || fail "21..28 from a pipe"
rm -f pipe.km01 err.txt day2.km01 day1.km01

# Splits by time from a file and from a pipe: the pieces' lines are the whole's, and each
# piece after the first starts with a timed line.
for every in 1s 60s 1h; do
  "$cut" -q --every "$every" "$clock" -o clock || fail "--every $every failed"
  for piece in clock-*.km01; do "$dump" "$piece"; done | cmp -s - <("$dump" "$clock") ||
    fail "--every $every: the pieces' lines differ"
  for piece in clock-*.km01; do
    [[ $piece == clock-0001.km01 ]] || [[ $("$dump" "$piece" | head -n 1) != ::* ]] ||
      fail "--every $every: $piece starts with an untimed sample"
  done
  # shellcheck disable=SC2002
  cat "$clock" | "$cut" -q --every "$every" /dev/stdin -o piped || fail "--every $every piped"
  # A pipe's pieces are numbered wider, as no count of its samples is known.
  filed=(clock-*.km01)
  piped=(piped-*.km01)
  ((${#filed[@]} == ${#piped[@]})) || fail "--every $every: ${#filed[@]} pieces, ${#piped[@]} piped"
  for i in "${!filed[@]}"; do
    cmp -s "${filed[i]}" "${piped[i]}" || fail "piped ${piped[i]} is not ${filed[i]}"
  done
  [[ ${piped[0]} == piped-00000000000000000001.km01 ]] || fail "the first piped piece: ${piped[0]}"
  rm -f clock-*.km01 piped-*.km01
done
[[ $("$cut" --every 1s "$clock" -o clock 2>&1 | wc -l) == 28 ]] || fail "--every 1s: not 28 pieces"
rm -f clock-*.km01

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

# Standard output is held back: past 1 MiB in a temporary without a name in TMPDIR, which
# leaves nothing there, and the bytes are those of the same piece written to a file.
"$generate" --profile realistic --seed 4 --size 3M held.km01
"$cut" -q --from 1000 held.km01 -o held-file.km01
mkdir held
TMPDIR=$work/held "$cut" -q --from 1000 held.km01 -o - >held-out.km01 || fail "a large piece to -"
cmp -s held-file.km01 held-out.km01 || fail "a large piece to - differs from the file's"
[[ -z $(ls -A held) ]] || fail "holding back standard output left $(ls -A held)"
rm -rf held held.km01 held-file.km01 held-out.km01

# Splits that join back through the shell's glob. More than 10,000 pieces sort in their order,
# as their numbers are as wide as the most pieces the file can give. A forced re-split into
# fewer pieces removes the earlier split's other pieces and lists them. A join of pieces out
# of their order, or of one twice, is refused, naming the first.
"$generate" --profile mix --seed 6 --size 1M big.km01
"$dump" big.km01 >big.txt
"$cut" -q --every 20 big.km01 -o many || fail "--every 20 failed"
pieces=(many-*.km01)
((${#pieces[@]} > 10000)) || fail "--every 20 gave ${#pieces[@]} pieces"
[[ ${pieces[0]} == many-00001.km01 ]] || fail "the first of many pieces is ${pieces[0]}"
"$cut" -q --join many-*.km01 -o joined.km01 || fail "the join of many pieces failed"
"$dump" joined.km01 | cmp -s - big.txt || fail "the join of many-*.km01 is not the recording"
rm -f many-*.km01 joined.km01
"$cut" -q --every 20000 big.km01 -o part || fail "--every 20000 failed"
run -q -f --every 100000 big.km01 -o part
[[ $status == 0 ]] || fail "a forced re-split gave status $status: $err"
want=$(for n in 4 5 6 7 8 9 10 11; do
  printf 'sampledump-cut: removed part-%04d.km01, a piece of an earlier split\n' "$n"
done)
[[ $err == "${want%$'\n'}" ]] || fail "a forced re-split said: $err"
[[ $(compgen -G "part-*.km01" | wc -l) == 3 ]] || fail "a forced re-split left $(compgen -G "part-*.km01")"
"$cut" -q --join part-*.km01 -o joined.km01 || fail "the join of a re-split failed"
"$dump" joined.km01 | cmp -s - big.txt || fail "the join of a re-split is not the recording"
expect_refused 2 "part-0001.km01: a piece before part-0002.km01, given before it" \
  --join part-0002.km01 part-0001.km01 part-0003.km01 -o other.km01
expect_refused 2 "part-0002.km01: the same piece as part-0002.km01" \
  --join part-0001.km01 part-0002.km01 part-0002.km01 -o other.km01
# shellcheck disable=SC2002  # cat: a pipe, whose pieces are numbered fifteen digits wide
cat big.km01 | "$cut" -q --every 100000 /dev/stdin -o piped || fail "--every from a pipe"
piped=(piped-*.km01)
expect_refused 2 "${piped[0]}: a piece before ${piped[1]}" --join "${piped[1]}" "${piped[0]}" -o other.km01
rm -f part-*.km01 piped-*.km01 joined.km01 big.km01 big.txt

# Wrong command lines.
for args in "" "rec.km01" "-o x.km01" "--from 0 rec.km01 -o x.km01" "--from x rec.km01 -o x.km01" \
  "rec.km01 rec.km01 -o x.km01" "--every 0 rec.km01 -o x" \
  "--every 10 --from 2 rec.km01 -o x" "--join --to 4 rec.km01 -o x.km01" "--bogus rec.km01 -o x" \
  "--every 10 rec.km01 -o -" "--to" "--every 0s rec.km01 -o x" "--every 1d rec.km01 -o x" \
  "--every 10m --from 3 rec.km01 -o x" "--to 2/6:00am rec.km01 -o x.km01"; do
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
[[ $status == 1 && $err == *"sample $((samples + 1)) is past the last sample: the recording holds $samples samples"* ]] ||
  fail "a range past the end: status $status, $err"
[[ $(files) == "$before" ]] || fail "an empty range left $(files)"
run --from 5 --to $((samples + 1)) rec.km01 -o none.km01
[[ $status == 1 && $err == *"sample $((samples + 1)) is past the last sample"* ]] ||
  fail "an end past the end: status $status, $err"
[[ $(files) == "$before" ]] || fail "an end past the end left $(files)"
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
  compgen -G ".sampledump-*" >/dev/null && break
  sleep 0.1
done
compgen -G ".sampledump-*" >/dev/null || fail "no temporary while the cut runs"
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
[[ $("$cut" --help | tail -n 1) == *"man sampledump-addresses tells the rest." ]] ||
  fail "--help does not end with the grammar of addresses"
[[ $("$cut" --version) == "sampledump-cut $version" ]] || fail "--version: $("$cut" --version)"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "sampledump-cut: all checks passed"
