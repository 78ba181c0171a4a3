#!/usr/bin/env bash
# Builds the Debian package of the build and checks it: the program, its data, the manual page,
# the desktop entry and the icon under /usr, and dependencies on the Debian runtime packages of
# the libraries it links, as dpkg-shlibdeps finds them.
#
# usage: deb_test.sh BUILD_DIR
set -euo pipefail
build=$1

fail() {
  echo "deb test: $*" >&2
  exit 1
}

out=$(mktemp -d /tmp/backlaue_deb.XXXXXX)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || fail "cpack failed: $(cat "$out/cpack.log")"
deb=$(ls "$out"/backlaue_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no package was made: $(cat "$out/cpack.log")"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libsdl2-2.0-0 libpng16-16 libcairo2 libopenjp2-7 libgif7 libhdf5-; do
  grep -q "\b$library\b" <<<"$depends" || fail "$library is not a dependency: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = backlaue ] || fail "the package has another name"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/backlaue ./usr/share/backlaue/XTALULT.ORN ./usr/share/backlaue/ele/e14.ele \
         ./usr/share/backlaue/SI.mat ./usr/share/man/man1/backlaue.1.gz \
         ./usr/share/applications/backlaue.desktop ./usr/share/icons/hicolor/scalable/apps/backlaue.svg \
         ./usr/share/icons/hicolor/48x48/apps/backlaue.png ./usr/lib/backlaue/backlaue-window.so \
         ./usr/lib/backlaue/backlaue-hdf5.so ./usr/lib/backlaue/backlaue-decoders.so \
         ./usr/lib/backlaue/backlaue-drawing.so; do
  grep -qx -- "$f" <<<"$contents" || fail "not in the package: $f"
done
# The Python module, for Debian's python3, when the build made it.
if [ -d "$build/python" ] && ls "$build"/python/backlaue*.so >/dev/null 2>&1; then
  grep -q "^./usr/lib/python3/dist-packages/backlaue\..*\.so$" <<<"$contents" || fail "the Python module is not in the package"
  grep -q "\bpython3-numpy\b" <<<"$(dpkg-deb -f "$deb" Depends)" || fail "python3-numpy is not a dependency: $depends"
fi
echo "deb test: $(basename "$deb") depends on $depends"
