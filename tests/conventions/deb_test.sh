#!/usr/bin/env bash
# Packs the build as make deb does (installed under /usr) and looks into the package:
# the documentation folder with README, copyright and changelog, every man page
# compressed, and no complaint of Debian's lintian (errors and warnings) when it is
# installed.
# Usage: deb_test.sh BUILD_DIR
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" \
  -D CPACK_PACKAGING_INSTALL_PREFIX=/usr >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log"
  fail "cpack did not make the package"
}
deb=$(ls "$out"/velko-kit_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in ./usr/share/doc/velko-kit/README.md ./usr/share/doc/velko-kit/copyright \
         ./usr/share/doc/velko-kit/changelog.gz; do
  grep -qx -- "$f" <<<"$contents" || fail "$f is not in the package"
done
for p in velko velkoc quorbel romdump portdemo sendfile sfrdemo echotest boardsim; do
  grep -qx -- "./usr/share/man/man1/$p.1.gz" <<<"$contents" || fail "man page $p.1.gz missing"
done
grep -q '\.1$' <<<"$contents" && fail "an uncompressed man page: $(grep '\.1$' <<<"$contents")"
dpkg-deb -f "$deb" Description | sed -n 2p | grep -q . || fail "no long description"

if command -v lintian >/dev/null 2>&1; then
  # The build under test may keep its debug data; stripping is the package's part.
  status=0
  report=$(lintian --fail-on error,warning --suppress-tags unstripped-binary-or-object "$deb" 2>&1) ||
    status=$?
  report=$(grep -v "running with root privileges" <<<"$report" || true)
  [ "$status" -eq 0 ] || fail "lintian (status $status): $report"
  [ -z "$report" ] || echo "$report"
else
  echo "lintian is not installed: only the package's contents were checked"
fi
echo ok
