#!/usr/bin/env bash
# sampledump-export as a user runs it: the format from the output's name, standard input and
# output, a pipe, and every bad request in a table: its status, its message, and no file left
# behind (nor anything on standard output).
#
#   export_cli_test.sh SAMPLEDUMP_EXPORT SAMPLEDUMP_GENERATE
set -euo pipefail

if (($# != 2)); then
  echo "usage: $0 SAMPLEDUMP_EXPORT SAMPLEDUMP_GENERATE" >&2
  exit 2
fi
export_program=$1
generate=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/sampledump-export-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$generate" --profile realistic --size 256K rec.km01
"$export_program" rec.km01 -o whole.csv
"$export_program" - -o piped.csv <rec.km01
cmp -s whole.csv piped.csv || fail "standard input gives another table than the file"
"$export_program" rec.km01 -o - >stdout.csv
cmp -s whole.csv stdout.csv || fail "standard output gives another table than the file"
"$export_program" --format tsv rec.km01 -o table.txt
[[ $(head -1 table.txt) == $'sample\ttime\telapsed\tv0\tv1\tv2' ]] || fail "--format tsv: $(head -1 table.txt)"
"$export_program" rec.km01 -o by-name.tsv
cmp -s table.txt by-name.tsv || fail ".tsv does not choose TSV"
[[ $(head -1 whole.csv) == $'sample,time,elapsed,v0,v1,v2\r' ]] || fail "the CSV header: $(head -1 whole.csv)"
"$export_program" --from 100 --to 200 rec.km01 -o - | cmp -s - <(head -1 whole.csv; sed -n 101,201p whole.csv) &&
  fail "a range's elapsed seconds count from its own first timed sample, not the recording's"
[[ $("$export_program" --from 100 --to 200 --columns sample,v0 rec.km01 -o - | wc -l) == 102 ]] ||
  fail "a range of 101 samples is not 101 rows and a header"
# The envelope of the whole file is the same, byte for byte, on one thread and on several,
# by the range's path (--from 1), in every format this build writes, and from standard input.
formats=(csv tsv)
"$export_program" --envelope 7 rec.km01 -o probe.h5 2>/dev/null && formats+=(h5)
for f in "${formats[@]}"; do
  "$export_program" --envelope 300 --threads 1 rec.km01 -o "one.$f"
  for way in "--threads 4 --chunk-size 3000" "--chunk-size 1000" "--from 1"; do
    read -ra argv <<<"$way"
    rm -f "other.$f"
    "$export_program" --envelope 300 "${argv[@]}" rec.km01 -o "other.$f"
    cmp -s "one.$f" "other.$f" || fail "the $f envelope with $way differs from one thread's"
  done
  [[ $f == h5 ]] && continue # its source attribute names standard input
  rm -f "other.$f"
  "$export_program" --envelope 300 - -o "other.$f" <rec.km01
  cmp -s "one.$f" "other.$f" || fail "the $f envelope from standard input differs"
done

# HDF5 through the writer's module, loaded for --format hdf5 alone: the file is HDF5 (its
# signature); CSV never maps the HDF5 library (read from the program's maps once it has opened
# its input, a FIFO that holds it there); where the module is not, HDF5 is refused with status
# 2, a message that names what is missing, and nothing left.
"$export_program" rec.km01 -o whole.h5
[[ $(head -c 8 whole.h5 | od -An -tx1 | tr -d ' ') == 894844460d0a1a0a ]] ||
  fail "-o whole.h5 wrote no HDF5 file"
mkfifo held.fifo
"$export_program" held.fifo -o held.csv 2>/dev/null &
exporting=$!
exec 3>held.fifo # returns once the program has opened the FIFO
grep -q /libhdf5 "/proc/$exporting/maps" && fail "CSV export maps the HDF5 library"
grep -qF sampledump-hdf5 "/proc/$exporting/maps" && fail "CSV export loads the HDF5 writer"
exec 3>&-
wait "$exporting" || true
rm -f held.fifo held.csv
# A write that fails part way, past the file size limit (the signal ignored, so that the write
# fails with EFBIG), on rows of several batches: status 1, the output and the reason named,
# nothing left.
"$generate" --profile mix --size 5M large.km01
set +e
(
  trap '' XFSZ
  ulimit -f 2048
  exec "$export_program" large.km01 -o large.h5
) 2>stderr.txt
status=$?
set -e
[[ $status == 1 ]] || fail "a failed write: status $status, $(cat stderr.txt)"
grep -qF "sampledump-export: large.h5: the HDF5 library cannot write the rows: File too large" \
  stderr.txt || fail "a failed write says: $(cat stderr.txt)"
[[ -z $(find . \( -name 'large.h5' -o -name '.sampledump-*' \)) ]] || fail "a failed write left a file"
mkdir alone
cp "$export_program" alone/
check_refused() { # WHAT SAYS [VARIABLE=VALUE]...
  local what=$1 says=$2 status=0
  shift 2
  env "$@" "${program_copy:-$export_program}" rec.km01 -o refused.h5 2>stderr.txt || status=$?
  [[ $status == 2 ]] || fail "$what: status $status, not 2"
  grep -qF -- "$says" stderr.txt || fail "$what: says $(cat stderr.txt), not '$says'"
  grep -qF -- "install libhdf5-dev" stderr.txt || fail "$what: $(cat stderr.txt) gives no remedy"
  [[ -z $(find . \( -name 'refused.*' -o -name '.sampledump-*' \)) ]] || fail "$what: left a file"
}
check_refused "SAMPLEDUMP_HDF5_MODULE naming no file" \
  "HDF5 writer cannot be loaded: $work/none.so: cannot open shared object file" \
  SAMPLEDUMP_HDF5_MODULE="$work/none.so"
check_refused "SAMPLEDUMP_HDF5_MODULE naming a file that is not a library" \
  "HDF5 writer cannot be loaded: $work/rec.km01" SAMPLEDUMP_HDF5_MODULE="$work/rec.km01"
program_copy=alone/sampledump-export check_refused "the program away from its module" \
  "HDF5 writer is missing: $work/alone/sampledump-hdf5.so and"
SAMPLEDUMP_HDF5_MODULE="$(dirname "$export_program")/sampledump-hdf5.so" \
  alone/sampledump-export rec.km01 -o named.h5
cmp -s whole.h5 named.h5 || fail "the module SAMPLEDUMP_HDF5_MODULE names writes another file"

# On threads, the same bytes from a file, standard input and a pipe, with a block boundary every
# ten rows (the hidden --chunk-size counts 12 bytes a row); a full disk stops it as it stops
# one thread, with the same message and status.
"$export_program" --threads 1 rec.km01 -o rows_one.csv
for source in file input pipe; do
  case $source in
    file) "$export_program" --threads 3 --chunk-size 120 rec.km01 -o - >many.csv ;;
    input) "$export_program" --threads 3 --chunk-size 120 - -o - <rec.km01 >many.csv ;;
    pipe) dd if=rec.km01 bs=4096 status=none | "$export_program" --threads 3 --chunk-size 120 - -o - >many.csv ;;
  esac
  cmp -s rows_one.csv many.csv || fail "--threads 3 from the $source gives another table than one thread"
done
if [[ -w /dev/full ]]; then
  for threads in 1 4; do
    set +e
    "$export_program" --threads "$threads" rec.km01 -o - >/dev/full 2>"full-$threads.txt"
    echo "status $?" >>"full-$threads.txt"
    set -e
  done
  grep -qF "standard output: cannot write" full-1.txt || fail "a full disk: $(cat full-1.txt)"
  cmp -s full-1.txt full-4.txt || fail "a full disk on threads: $(cat full-4.txt), not $(cat full-1.txt)"
fi

# Bad requests: arguments, status, what the message says. Nothing may be left, and nothing
# written to standard output.
cp rec.km01 same.km01
while IFS='|' read -r args want_status says; do
  [[ -z $args ]] && continue
  read -ra argv <<<"$args"
  rm -f out.csv out.h5
  set +e
  "$export_program" "${argv[@]}" >stdout.txt 2>stderr.txt
  status=$?
  set -e
  [[ $status == "$want_status" ]] || fail "$args: status $status, not $want_status"
  grep -qF -- "$says" stderr.txt || fail "$args: says $(cat stderr.txt), not '$says'"
  [[ $(head -1 stderr.txt) == sampledump-export:* ]] || fail "$args: $(head -1 stderr.txt)"
  [[ ! -s stdout.txt ]] || fail "$args: wrote to standard output"
  leftovers=$(find . -newer rec.km01 \( -name 'out.*' -o -name '.sampledump-*' \))
  [[ -z $leftovers ]] || fail "$args: left $leftovers"
done <<'TABLE'
--date 2026-02-30 rec.km01 -o out.csv|2|2026-02-30 is no day of the calendar
--date 2026-2-3 rec.km01 -o out.csv|2|--date takes a day of the calendar, YYYY-MM-DD
--envelope 0 rec.km01 -o out.csv|2|--envelope takes a count of samples per row, 1 or more
--envelope 10 --threads 0 rec.km01 -o out.csv|2|--threads: not a number from 1 to 1024
--columns sample,volts rec.km01 -o out.csv|2|unknown column 'volts'
--columns sample,sample rec.km01 -o out.csv|2|named twice
--format xls rec.km01 -o out.csv|2|--format takes csv, tsv or hdf5
rec.km01 -o out.xls|2|does not end in .csv, .tsv, .h5 or .hdf5
--from 99999999 rec.km01 -o out.csv|1|sample 99999999 is past the last sample
--from 3/00:00 rec.km01 -o out.csv|1|past the last timed sample
--from 5000 --to 4000 rec.km01 -o -|1|comes before the start
--from 99999999 rec.km01 -o -|1|sample 99999999 is past the last sample
rec.km01 -o rec.km01 --format csv|2|is the input rec.km01, which is never written
--format hdf5 rec.km01 -o -|2|HDF5 is written to a file, not to standard output
--compress rec.km01 -o out.csv|2|--compress is for HDF5 alone
--threads 0 rec.km01 -o out.csv|2|--threads: not a number from 1 to 1024
--envelope 10 --columns v0 rec.km01 -o out.csv|2|do not go together
missing.km01 -o out.csv|1|cannot open
TABLE
# An output that is the input under another name.
ln same.km01 linked.csv
set +e
"$export_program" same.km01 -o linked.csv 2>stderr.txt
status=$?
set -e
if [[ $status != 2 ]] || ! grep -qF "is the input" stderr.txt; then
  fail "a hard link to the input: $status $(cat stderr.txt)"
fi
cmp -s same.km01 linked.csv || fail "the input was written"
# An output that exists is refused without --force, and replaced with it.
set +e
"$export_program" rec.km01 -o whole.csv 2>stderr.txt
status=$?
set -e
if [[ $status != 2 ]] || ! grep -qF -- "exists; --force replaces it" stderr.txt; then
  fail "no silent replace: $status $(cat stderr.txt)"
fi
"$export_program" --force --columns v0 rec.km01 -o whole.csv
[[ $(head -1 whole.csv) == $'v0\r' ]] || fail "--force did not replace"

((failures == 0)) || exit 1
echo "sampledump-export: every case as expected"
