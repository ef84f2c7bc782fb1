#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed program on the demo
# recording; then packages it, checks the Debian package's fields and contents, and runs
# lintian on it: any tag at all fails.
#
#   install_test.sh BUILD_DIR SOURCE_DIR
#
# Without lintian the package is checked but the test ends as skipped (optional_program.sh).
set -euo pipefail
build=$1
source=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/sampledump-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# shellcheck source=tests/optional_program.sh
. "$(dirname "$0")/optional_program.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
for page in sampledump sampledump-info sampledump-plot sampledump-generate sampledump-cut \
  sampledump-find sampledump-export; do
  gzip -t "$tmp/prefix/share/man/man1/$page.1.gz" 2>/dev/null ||
    fail "$page.1.gz not installed in share/man/man1"
done
gzip -t "$tmp/prefix/share/man/man7/sampledump-addresses.7.gz" 2>/dev/null ||
  fail "sampledump-addresses.7.gz not installed in share/man/man7"
for doc in copyright changelog.gz; do
  [ -s "$tmp/prefix/share/doc/sampledump/$doc" ] || fail "$doc not installed in share/doc/sampledump"
done
for program in sampledump-info sampledump-plot sampledump-generate sampledump-cut sampledump-find \
  sampledump-export; do
  [ -x "$tmp/prefix/bin/$program" ] || fail "$program not installed in bin"
done
[ -x "$tmp/prefix/libexec/sampledump/sampledump-plot-columns" ] ||
  fail "sampledump-plot-columns not installed in libexec/sampledump"
[ -s "$tmp/prefix/share/sampledump/sampledump-plot.gp" ] ||
  fail "sampledump-plot.gp not installed in share/sampledump"
"$tmp/prefix/bin/sampledump" "$source/examples/demo.km01" >"$tmp/demo.txt" ||
  fail "installed sampledump failed"
cmp -s "$tmp/demo.txt" "$source/examples/demo.txt" || fail "installed sampledump printed other lines"
"$tmp/prefix/bin/sampledump-generate" --size 1000 | "$tmp/prefix/bin/sampledump" /dev/stdin \
  >/dev/null || fail "installed sampledump-generate wrote no recording sampledump reads"
# The installed sampledump-export finds its HDF5 writer from its own folder, in
# libexec/sampledump; a copy away from the installation says it is missing.
[ -f "$tmp/prefix/libexec/sampledump/sampledump-hdf5.so" ] ||
  fail "sampledump-hdf5.so not installed in libexec/sampledump"
"$tmp/prefix/bin/sampledump-export" "$source/examples/demo.km01" -o "$tmp/demo.h5" ||
  fail "installed sampledump-export wrote no HDF5"
[ "$(head -c 4 "$tmp/demo.h5" | od -An -c | tr -d ' ')" = "211HDF" ] ||
  fail "installed sampledump-export wrote no HDF5 file"
mkdir "$tmp/away"
cp "$tmp/prefix/bin/sampledump-export" "$tmp/away/"
status=0
"$tmp/away/sampledump-export" "$source/examples/demo.km01" -o "$tmp/away.h5" 2>"$tmp/err" ||
  status=$?
if [ $status -ne 2 ] || ! grep -qF "HDF5 writer is missing: $tmp/away/sampledump-hdf5.so" "$tmp/err"; then
  fail "sampledump-export away from its module: status $status, $(cat "$tmp/err")"
fi
"$tmp/prefix/bin/sampledump-info" --json "$source/examples/demo.km01" | grep -q '"samples":70,' ||
  fail "installed sampledump-info did not count the demo's 70 samples"
# The installed sampledump-plot finds its parts from its own folder, called by its path and
# through a chain of symbolic links in another folder, as a user's ~/bin would hold it.
mkdir "$tmp/links" "$tmp/alone"
ln -s "$tmp/prefix/bin/sampledump-plot" "$tmp/links/first"
ln -s first "$tmp/links/plot"
if command -v gnuplot >/dev/null; then
  for plot in "$tmp/prefix/bin/sampledump-plot" "$tmp/links/plot"; do
    rm -f "$tmp/demo.png"
    "$plot" "$source/examples/demo.km01" "$tmp/demo.png" || fail "$plot failed"
    [ -s "$tmp/demo.png" ] || fail "$plot drew no chart"
  done
fi
# Copied away from its parts, it says which part is missing and which variables name the parts;
# a variable that names no file is not passed over.
cp "$tmp/prefix/bin/sampledump-plot" "$tmp/alone/"
check_plot_refused() { # TEXT [VARIABLE=VALUE]...
  local text=$1 status=0
  shift
  env "$@" "$tmp/alone/sampledump-plot" "$source/examples/demo.km01" "$tmp/refused.png" \
    2>"$tmp/err" || status=$?
  [ $status -eq 1 ] || fail "sampledump-plot alone: status $status, expected 1"
  for word in "$text" SAMPLEDUMP_PLOT_COLUMNS; do
    grep -qF -- "$word" "$tmp/err" || fail "sampledump-plot alone: no \"$word\" in: $(cat "$tmp/err")"
  done
  [ ! -e "$tmp/refused.png" ] || fail "sampledump-plot alone left an output file"
}
check_plot_refused "sampledump-plot-columns not found beside $tmp/alone/sampledump-plot"
grep -qF SAMPLEDUMP_PLOT_GP "$tmp/err" || fail "the not-found message does not name SAMPLEDUMP_PLOT_GP"
check_plot_refused "sampledump-plot.gp not found" \
  SAMPLEDUMP_PLOT_COLUMNS="$tmp/prefix/libexec/sampledump/sampledump-plot-columns"
check_plot_refused "SAMPLEDUMP_PLOT_COLUMNS names $tmp/none, which is no file" \
  SAMPLEDUMP_PLOT_COLUMNS="$tmp/none"

require_program dpkg-deb dpkg
(cd "$build" && cpack -G DEB -B "$tmp/package" >/dev/null) || fail "cpack -G DEB failed"
deb=$(ls "$tmp"/package/sampledump_*.deb) || fail "no sampledump_*.deb made"
for field in Package Version Maintainer Description Architecture; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "package has no $field field"
done
[ "$(dpkg-deb -f "$deb" Package)" = sampledump ] || fail "package is not named sampledump"
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/sampledump ./usr/bin/sampledump-info ./usr/bin/sampledump-plot \
  ./usr/bin/sampledump-generate ./usr/bin/sampledump-cut ./usr/bin/sampledump-find \
  ./usr/bin/sampledump-export ./usr/share/man/man1/sampledump-export.1.gz \
  ./usr/share/man/man1/sampledump-find.1.gz \
  ./usr/libexec/sampledump/sampledump-plot-columns \
  ./usr/libexec/sampledump/sampledump-hdf5.so \
  ./usr/share/sampledump/sampledump-plot.gp ./usr/share/man/man1/sampledump.1.gz \
  ./usr/share/man/man1/sampledump-info.1.gz ./usr/share/man/man1/sampledump-plot.1.gz \
  ./usr/share/man/man1/sampledump-generate.1.gz ./usr/share/man/man1/sampledump-cut.1.gz \
  ./usr/share/man/man7/sampledump-addresses.7.gz \
  ./usr/share/doc/sampledump/copyright \
  ./usr/share/doc/sampledump/changelog.gz; do
  grep -q " $path\$" <<<"$contents" || fail "package lacks $path"
done
echo "packaged: $(basename "$deb")"

require_program lintian lintian
# Every tag lintian shows by default (errors and warnings) fails. Run as root, it adds a note
# on standard error that says nothing about the package.
status=0
lintian "$deb" >"$tmp/lintian" 2>&1 || status=$?
if grep -v '^running with root privileges is not recommended!$' "$tmp/lintian" >"$tmp/tags" ||
  [ $status -ne 0 ]; then
  cat "$tmp/lintian" >&2
  fail "lintian reports on the package (status $status)"
fi
echo "lintian reports nothing"
