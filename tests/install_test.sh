#!/bin/sh
# Installs the build into a temporary prefix and runs the installed program on the demo
# recording; then packages it and checks the Debian package's fields and contents.
#
#   install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/sampledump-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
[ -f "$tmp/prefix/share/man/man1/sampledump.1" ] || fail "man page not installed in share/man/man1"
[ -x "$tmp/prefix/bin/plot-samples" ] || fail "plot-samples not installed in bin"
[ -x "$tmp/prefix/bin/sample_envelope" ] || fail "sample_envelope not installed in bin"
for page in plot-samples.1 sample_envelope.1; do
  [ -f "$tmp/prefix/share/man/man1/$page" ] || fail "$page not installed in share/man/man1"
done
[ ! -e "$tmp/prefix/bin/make_recording" ] || fail "make_recording must not be installed"
"$tmp/prefix/bin/sampledump" "$source/examples/demo.km01" >"$tmp/demo.txt" ||
  fail "installed sampledump failed"
cmp -s "$tmp/demo.txt" "$source/examples/demo.txt" || fail "installed sampledump printed other lines"
"$tmp/prefix/bin/sample_envelope" --columns 1 <"$tmp/demo.txt" | grep -q '^1 70 ' ||
  fail "installed sample_envelope did not put the demo's 70 samples in one column"

command -v dpkg-deb >/dev/null || { echo "dpkg-deb missing: package not checked"; exit 0; }
(cd "$build" && cpack -G DEB -B "$tmp/package" >/dev/null) || fail "cpack -G DEB failed"
deb=$(ls "$tmp"/package/sampledump_*.deb) || fail "no sampledump_*.deb made"
for field in Package Version Maintainer Description Architecture; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "package has no $field field"
done
[ "$(dpkg-deb -f "$deb" Package)" = sampledump ] || fail "package is not named sampledump"
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/sampledump ./usr/bin/plot-samples ./usr/bin/sample_envelope \
  ./usr/share/man/man1/sampledump.1 ./usr/share/man/man1/plot-samples.1 \
  ./usr/share/man/man1/sample_envelope.1; do
  echo "$contents" | grep -q " $path\$" || fail "package lacks $path"
done
echo "installed and packaged: $(basename "$deb")"
