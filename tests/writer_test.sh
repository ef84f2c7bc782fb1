#!/usr/bin/env bash
# The one writer, as each program that writes a file meets it: sampledump-cut,
# sampledump-generate and sampledump-plot each write OUT in a table of cases, and each case
# checks the status, the message, every file's bytes in the output's folder, and that no
# temporary is left:
#   - a new output; one that exists, without and with --force; one that appears mid-write (the
#     cut, and the plot's commit, fed through a FIFO); two writers to one name at once;
#   - --force over a FIFO, a directory, a character device (mknod), a socket and a symbolic link
#     to each, and to a regular file: refused, and left as they are;
#   - a full disk (a small tmpfs in a mount namespace of the test's own);
#   - a 255-byte name;
#   - a range past the end, to a file and to standard output;
# and signals: SIGINT when it is ignored and SIGHUP under nohup leave the cut to finish, and
# SIGTERM with its default action ends it with no temporary and the input unchanged.
#
#   writer_test.sh SAMPLEDUMP_CUT SAMPLEDUMP_GENERATE SAMPLEDUMP_PLOT table|full-disk
#
# "full-disk" runs the full disk alone, and the table everything else. The plot's rows need
# gnuplot and the socket's python3: without them the test is skipped (status 77) or, with
# SAMPLEDUMP_REQUIRE_OPTIONAL=1, fails, as for any optional program. A device needs mknod and
# the full disk a tmpfs mounted in a namespace of its own (unshare), which a container may not
# allow whatever is installed: without them those rows are skipped, saying why, and the full
# disk ends with status 77.
set -euo pipefail

if (($# != 4)); then
  echo "usage: $0 SAMPLEDUMP_CUT SAMPLEDUMP_GENERATE SAMPLEDUMP_PLOT table|full-disk" >&2
  exit 2
fi
cut=$1
generate=$2
plot=$3
mode=$4
columns=$(dirname "$plot")/sampledump-plot-columns

# shellcheck source=tests/optional_program.sh
. "$(dirname "$0")/optional_program.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/sampledump-writer-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# What this machine does not allow, whatever is installed: said, and left out.
skipped() { echo "SKIPPED: $*"; }

"$generate" --profile mix --seed 3 --size 100K src.km01
cp src.km01 src.kept

tools=(cut generate)
if have_program gnuplot gnuplot-nox; then tools+=(plot); fi

# Writes OUT with TOOL, FORCE being -f or empty; standard error to err.txt.
write_with() { # TOOL FORCE OUT
  local tool=$1 out=$3
  local -a force=()
  [[ -z $2 ]] || force=("$2")
  case $tool in
    cut) "$cut" -q "${force[@]}" "$work/src.km01" -o "$out" ;;
    generate) "$generate" "${force[@]}" --profile mix --seed 3 --size 100K "$out" ;;
    plot) "$plot" "${force[@]}" --size 400x300 "$work/src.km01" "$out" ;;
  esac 2>"$work/err.txt"
}

# The status each tool gives an output it refuses.
declare -A refused_status=([cut]=2 [generate]=1 [plot]=2)

# Every entry under FOLDER, one a line: its path and kind, a link's target, a file's checksum.
snapshot() { # FOLDER
  (
    cd "$1"
    find . -mindepth 1 | LC_ALL=C sort | while IFS= read -r f; do
      if [[ -L $f ]]; then
        echo "$f link $(readlink "$f")"
      elif [[ -f $f ]]; then
        echo "$f file $(cksum <"$f")"
      elif [[ -d $f ]]; then
        echo "$f folder"
      elif [[ -p $f ]]; then
        echo "$f fifo"
      elif [[ -c $f ]]; then
        echo "$f device $(stat -c %t:%T "$f")"
      elif [[ -S $f ]]; then
        echo "$f socket"
      else
        echo "$f other"
      fi
    done
  )
}

# What each tool writes, once, into a folder of its own.
mkdir reference
for tool in "${tools[@]}"; do
  write_with "$tool" "" "reference/$tool.png" || fail "$tool: a new output: $(<err.txt)"
  cp "reference/$tool.png" "reference/$tool.again"
  rm "reference/$tool.png"
  write_with "$tool" "" "reference/$tool.png" || true
  cmp -s "reference/$tool.png" "reference/$tool.again" ||
    fail "$tool: two runs wrote other bytes, so no case can check them"
done

if [[ $mode == full-disk ]]; then
# A full disk: an 8 KiB tmpfs, mounted in a mount namespace of this test's own, where a forced
# write over a file there must fail with the system's reason, leaving that file and nothing
# else. The checks run inside, as the mount goes with the namespace.
if ((EUID == 0)); then isolate=(unshare -m); else isolate=(unshare -r -m); fi
mkdir small
export cut generate plot work
export -f write_with
# shellcheck disable=SC2016  # expanded by the inner shell
if have_program unshare util-linux &&
  "${isolate[@]}" sh -c 'mount -t tmpfs -o size=8k tmpfs "$1"' sh "$work/small" 2>/dev/null; then
  for tool in "${tools[@]}"; do
    status=0
    # shellcheck disable=SC2016  # expanded by the inner shell
    "${isolate[@]}" bash -c '
      mount -t tmpfs -o size=8k tmpfs "$work/small" || exit 99
      printf precious >"$work/small/out.png"
      status=0
      write_with "$1" -f "$work/small/out.png" || status=$?
      ls -A "$work/small" >"$work/left.txt"
      cat "$work/small/out.png" >"$work/kept.txt"
      exit "$status"' sh "$tool" || status=$?
    err=$(<err.txt)
    [[ $status == 1 && $err == *"small/out.png"*"No space left on device"* ]] ||
      fail "$tool, a full disk: status $status, $err"
    [[ $(<left.txt) == out.png && $(<kept.txt) == precious ]] ||
      fail "$tool, a full disk: left $(<left.txt), the file holds $(head -c 20 kept.txt)"
  done
else
  echo "SKIPPED: the full disk: no tmpfs could be mounted in a mount namespace (unshare -m, or -r -m)"
  exit 77
fi
rm -rf small left.txt kept.txt
if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "the writer on a full disk: all checks passed"
end_if_missing
exit 0

fi

# The cases: a name, how the folder is made (run in it; OUT is the output's name), whether
# the run is forced, and what it must give: "written", or "refused" and a part of the message.
cases=(
  "a new output|||written"
  "an existing file|printf precious >OUT||refused|OUT: exists; --force replaces it"
  "an existing file, forced|printf precious >OUT|-f|written"
  "a FIFO, forced|mkfifo OUT|-f|refused|OUT: is a FIFO, which is never replaced"
  "a directory, forced|mkdir OUT && printf inside >OUT/inside|-f|refused|OUT: is a directory, which is never replaced"
  "a directory, not forced|mkdir OUT||refused|OUT: is a directory, which is never replaced"
  "a link to a FIFO, forced|mkfifo fifo && ln -s fifo OUT|-f|refused|OUT: is a FIFO, which is never replaced"
  "a link to a directory, forced|mkdir folder && ln -s folder OUT|-f|refused|OUT: is a directory"
  "a link to a file, forced|printf precious >file && ln -s file OUT|-f|refused|OUT: is a symbolic link, which is never replaced"
  "a link that leads nowhere, forced|ln -s nothing OUT|-f|refused|OUT: is a symbolic link that leads nowhere"
)
if mknod "$work/device.try" c 1 3 2>/dev/null; then
  cases+=("a character device, forced|mknod OUT c 1 3|-f|refused|OUT: is a character device, which is never replaced"
    "a link to a character device, forced|mknod null c 1 3 && ln -s null OUT|-f|refused|OUT: is a character device")
else
  skipped "the rows with a character device: mknod is not permitted here (run as root)"
fi
rm -f "$work/device.try"
if have_program python3 python3-minimal; then
  cases+=("a socket, forced|python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' OUT|-f|refused|OUT: is a socket, which is never replaced")
fi
long=$(printf 'n%.0s' $(seq 251)).png # 255 bytes, the most a folder takes
cases+=("a 255-byte name|||written|$long")

for tool in "${tools[@]}"; do
  for row in "${cases[@]}"; do
    IFS='|' read -r what setup force want says name <<<"$row"
    if [[ $want == written ]]; then name=$says; fi
    name=${name:-out.png}
    folder=$work/case
    rm -rf "$folder" && mkdir "$folder" && printf 'a neighbour' >"$folder/neighbour"
    (cd "$folder" && eval "${setup//OUT/\"$name\"}")
    before=$(snapshot "$folder")
    status=0
    write_with "$tool" "$force" "$folder/$name" || status=$?
    err=$(<"$work/err.txt")
    after=$(snapshot "$folder")
    if compgen -G "$folder/.sampledump-*" >/dev/null; then
      fail "$tool, $what: a temporary was left: $(ls -A "$folder")"
    elif [[ $want == written ]]; then
      if [[ $status != 0 ]]; then
        fail "$tool, $what: status $status: $err"
      elif ! cmp -s "$folder/$name" "$work/reference/$tool.png"; then
        fail "$tool, $what: the output is not what $tool writes"
      elif [[ $(grep -v "^\./$name " <<<"$after") != "$(grep -v "^\./$name " <<<"$before")" ]]; then
        fail "$tool, $what: another file changed"
      fi
    elif [[ $status != "${refused_status[$tool]}" ]]; then
      fail "$tool, $what: status $status, not ${refused_status[$tool]}: $err"
    elif [[ $err != *"$folder/${says//OUT/$name}"* ]]; then
      fail "$tool, $what: said '$err', not '${says//OUT/$name}'"
    elif [[ $after != "$before" ]]; then
      fail "$tool, $what: the folder changed from $before to $after"
    fi
  done
done

# Waits until a temporary of the writer is in FOLDER, as the run just started makes one.
wait_for_temporary() { # FOLDER
  local _
  for _ in $(seq 600); do
    compgen -G "$1/.sampledump-*" >/dev/null && return 0
    sleep 0.05
  done
  fail "no temporary appeared in $1"
  return 1
}

# Starts COMMAND... in the background, reading from the FIFO `feed` (pid in $pid, the FIFO
# open on descriptor 3), and feeds it the first 40000 bytes of FILE.
start_fed() { # FILE COMMAND...
  local file=$1
  shift
  rm -f feed && mkfifo feed
  "$@" &
  pid=$!
  exec 3>feed
  head -c 40000 "$file" >&3
}

# Feeds the rest of FILE, closes the FIFO and sets status to the run's.
finish_fed() { # FILE
  tail -c +40001 "$1" >&3 || true
  exec 3>&-
  status=0
  wait "$pid" || status=$?
  rm -f feed
}

# An output that appears while the cut, or the plot's commit, is writing: kept, and the run
# refused. The plot's commit copies its drawn chart through the writer; here from a FIFO.
mkdir race
for tool in cut plot; do
  [[ " ${tools[*]} " == *" $tool "* ]] || continue
  if [[ $tool == cut ]]; then
    start_fed src.km01 "$cut" -q feed -o race/out.png 2>err.txt
    source=src.km01
  else
    start_fed reference/plot.png "$columns" --commit feed race/out.png 2>err.txt
    source=reference/plot.png
  fi
  wait_for_temporary race
  printf precious >race/out.png
  finish_fed "$source"
  [[ $status == 2 && $(<err.txt) == *"race/out.png: exists; --force replaces it" ]] ||
    fail "$tool, an output that appears mid-write: status $status, $(<err.txt)"
  [[ $(ls -A race) == out.png && $(<race/out.png) == precious ]] ||
    fail "$tool, an output that appears mid-write: left $(ls -A race), $(head -c 20 race/out.png)"
  rm -f race/out.png
done

# Two cuts to one name at once: the first to finish writes it, the other is refused, and the
# output is the first's.
rm -f feed feed2 && mkfifo feed feed2
"$cut" -q feed -o race/out.km01 2>err.txt &
first=$!
"$cut" -q --from 2 feed2 -o race/out.km01 2>err2.txt &
second=$!
exec 3>feed 4>feed2
head -c 40000 src.km01 >&3
head -c 40000 src.km01 >&4
for _ in $(seq 600); do
  (($(compgen -G "race/.sampledump-*" | wc -l) == 2)) && break
  sleep 0.05
done
tail -c +40001 src.km01 >&3 || true
exec 3>&-
status=0
wait "$first" || status=$?
[[ $status == 0 ]] || fail "two writers: the first gave status $status: $(<err.txt)"
tail -c +40001 src.km01 >&4 || true
exec 4>&-
status=0
wait "$second" || status=$?
[[ $status == 2 && $(<err2.txt) == *"race/out.km01: exists; --force replaces it" ]] ||
  fail "two writers: the second gave status $status: $(<err2.txt)"
cmp -s race/out.km01 reference/cut.png || fail "two writers: the output is not the first's"
[[ $(ls -A race) == out.km01 ]] || fail "two writers left $(ls -A race)"
rm -rf race feed feed2 err2.txt

# A range past the end, to a file and to standard output, from a file and from a pipe: refused
# as every program refuses it, with nothing written.
samples=$("$cut" --to 1 src.km01 -o - 2>&1 >/dev/null | sed 's/.*samples 1 to 1.*//')
[[ -z $samples ]] || fail "the cut of sample 1 said $samples"
mkdir past
for to in 300000 18446744073709551615; do
  status=0
  "$cut" -q --to "$to" src.km01 -o past/out.km01 2>err.txt || status=$?
  [[ $status == 1 && $(<err.txt) == *"src.km01: sample $to is past the last sample: the recording holds "* ]] ||
    fail "--to $to: status $status, $(<err.txt)"
  status=0
  "$cut" -q --to "$to" src.km01 -o - >past/stdout 2>err.txt || status=$?
  [[ $status == 1 && ! -s past/stdout ]] ||
    fail "--to $to -o -: status $status, $(wc -c <past/stdout) bytes written"
  status=0
  { cat src.km01 || true; } | "$cut" -q --to "$to" /dev/stdin -o - >past/stdout 2>err.txt ||
    status=$?
  [[ $status == 1 && ! -s past/stdout && $(<err.txt) == *"is past the last sample"* ]] ||
    fail "a pipe --to $to -o -: status $status, $(wc -c <past/stdout) bytes written"
  rm past/stdout
done
[[ -z $(ls -A past) ]] || fail "a range past the end left $(ls -A past)"
rm -rf past

# Signals: one that is ignored stays ignored (SIGINT so, and SIGHUP under nohup), and the cut
# finishes; one with its default action ends the cut with its temporary removed. The cut
# reads a FIFO, so it is still writing when the signal comes.
mkdir sig
signal_case() { # WHAT SIGNAL WANT_STATUS COMMAND...
  local what=$1 signal=$2 want=$3
  shift 3
  start_fed src.km01 "$@"
  wait_for_temporary sig
  kill -s "$signal" "$pid"
  if ((want == 0)); then
    finish_fed src.km01
  else
    exec 3>&-
    status=0
    wait "$pid" || status=$?
    rm -f feed
  fi
  [[ $status == "$want" ]] || fail "$what: status $status, not $want"
  if ((want == 0)); then
    cmp -s sig/out.km01 reference/cut.png || fail "$what: the output is not the whole cut"
  fi
  compgen -G "sig/.sampledump-*" >/dev/null && fail "$what: a temporary was left"
  cmp -s src.km01 src.kept || fail "$what: the input changed"
  rm -f sig/out.km01
}
# shellcheck disable=SC2016  # expanded by the inner shell
signal_case "SIGINT, ignored" INT 0 bash -c 'trap "" INT; exec "$0" -q feed -o sig/out.km01' "$cut"
signal_case "SIGHUP under nohup" HUP 0 nohup "$cut" -q feed -o sig/out.km01
signal_case "SIGTERM" TERM 143 "$cut" -q feed -o sig/out.km01
if env --default-signal=INT true 2>/dev/null; then
  signal_case "SIGINT, with its default action" INT 130 env --default-signal=INT "$cut" -q feed -o sig/out.km01
fi
[[ -z $(ls -A sig) ]] || fail "the signals left $(ls -A sig)"
rm -rf sig

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "the writer: all checks passed"
end_if_missing
