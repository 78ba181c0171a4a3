#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the prefix elsewhere, and runs the installed
# program as a user who cannot write the current directory: it must find its data beside itself,
# work in the per-user folder (created with the default crystal), and its manual page, desktop
# entry and icons must be in place.
#
# usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1

fail() {
  echo "install test: $*" >&2
  exit 1
}

root=$(mktemp -d /tmp/backlaue_install.XXXXXX)
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"
cmake --install "$build" --prefix "$root/first" >/dev/null

for f in bin/backlaue share/backlaue/XTALULT.ORN share/backlaue/p1w.ima share/backlaue/p2w.ima \
         share/backlaue/fuenpel.pel share/backlaue/debye.tem share/backlaue/ele/e14.ele \
         share/backlaue/SI.mat share/man/man1/backlaue.1.gz share/applications/backlaue.desktop \
         share/icons/hicolor/scalable/apps/backlaue.svg share/icons/hicolor/48x48/apps/backlaue.png \
         share/icons/hicolor/256x256/apps/backlaue.png lib/backlaue/backlaue-window.so \
         lib/backlaue/backlaue-hdf5.so lib/backlaue/backlaue-decoders.so lib/backlaue/backlaue-drawing.so; do
  [ -f "$root/first/$f" ] || fail "not installed: $f"
done
[ -x "$root/first/bin/backlaue" ] || fail "the program is not executable"
head -c 8 "$root/first/share/icons/hicolor/48x48/apps/backlaue.png" | od -An -tx1 | grep -q '89 50 4e 47' ||
  fail "the icon is no PNG"
grep -qx 'Exec=backlaue' "$root/first/share/applications/backlaue.desktop" || fail "desktop entry without Exec"
grep -qx 'Icon=backlaue' "$root/first/share/applications/backlaue.desktop" || fail "desktop entry without Icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/first/share/applications/backlaue.desktop" || fail "desktop entry not valid"
fi
if command -v groff >/dev/null; then
  warnings=$(zcat "$root/first/share/man/man1/backlaue.1.gz" | groff -man -ww -z 2>&1 || true)
  [ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
fi
if command -v man >/dev/null; then
  MANPAGER=cat MANWIDTH=100 man -l "$root/first/share/man/man1/backlaue.1.gz" 2>/dev/null | grep -q 'back-reflection' ||
    fail "man does not show the manual page"
fi

# The installed data is told apart from the source tree's by its crystal; then the prefix moves.
printf '1,3,5.431,5.431,5.431,90,90,90,3\r\n' >"$root/first/share/backlaue/XTALULT.ORN"
mv "$root/first" "$root/moved"
program=$root/moved/bin/backlaue

mkdir "$root/readonly" "$root/user"
chmod 555 "$root/readonly"
: >"$root/empty.keys"
chmod 644 "$root/empty.keys"
as_user=()
if [ "$(id -u)" = 0 ]; then
  # The superuser may write anywhere: the run goes as nobody, for whom the directory is closed.
  chown 65534:65534 "$root/user"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
environment=(PATH=/usr/bin:/bin HOME="$root/user/home" XDG_DATA_HOME="$root/user/data")
# A sanitizer build keeps its options; the suppressions go beside the prefix, where the user
# who runs the program can read them.
lsan=${LSAN_OPTIONS:-}
if [[ "$lsan" =~ suppressions=([^:]*) ]]; then
  cp "${BASH_REMATCH[1]}" "$root/lsan.supp"
  chmod 644 "$root/lsan.supp"
  lsan=${lsan/${BASH_REMATCH[1]}/$root/lsan.supp}
fi
[ -n "$lsan" ] && environment+=(LSAN_OPTIONS="$lsan")
[ -n "${ASAN_OPTIONS:-}" ] && environment+=(ASAN_OPTIONS="$ASAN_OPTIONS")
[ -n "${UBSAN_OPTIONS:-}" ] && environment+=(UBSAN_OPTIONS="$UBSAN_OPTIONS")

cd "$root/readonly"
status=0
env -i "${environment[@]}" "${as_user[@]}" "$program" --headless --keys "$root/empty.keys" \
  --screen-text "$root/user/screen.txt" 2>"$root/stderr" || status=$?
[ "$status" = 3 ] || fail "the headless run ended with status $status: $(cat "$root/stderr")"
grep -q 'working in' "$root/stderr" || fail "no notice of the per-user folder: $(cat "$root/stderr")"
cmp -s "$root/user/data/backlaue/XTALULT.ORN" "$root/moved/share/backlaue/XTALULT.ORN" ||
  fail "the per-user folder does not hold the installed crystal"
grep -q 'Parameter a= 5.431' "$root/user/screen.txt" || fail "the installed crystal is not shown: $(cat "$root/user/screen.txt")"
grep -q 'sample-detector 3 cm' "$root/user/screen.txt" || fail "the installed distance is not shown"
[ -z "$(ls -A "$root/readonly")" ] || fail "files were written into the current directory"

# --workdir wins over the per-user folder.
mkdir "$root/user/chosen"
[ "$(id -u)" = 0 ] && chown 65534:65534 "$root/user/chosen"
status=0
env -i "${environment[@]}" XDG_DATA_HOME="$root/user/other" "${as_user[@]}" "$program" --headless \
  --keys "$root/empty.keys" --workdir "$root/user/chosen" 2>"$root/stderr" || status=$?
[ "$status" = 3 ] || fail "the run with --workdir ended with status $status: $(cat "$root/stderr")"
[ ! -e "$root/user/other" ] || fail "the per-user folder was made although --workdir was given"

# A batch command finds the installed sample material by its name.
env -i "${environment[@]}" "${as_user[@]}" "$program" simulate --crystal 1,3,5.431,5.431,5.431,90,90,90,3 \
  --max-index 3 --plane 0,0,1 --rotations 0,0,0 --material SI >"$root/simulate.csv" 2>"$root/stderr" ||
  fail "simulate failed: $(cat "$root/stderr")"
head -1 "$root/simulate.csv" | grep -q 'intensity,percent' || fail "simulate wrote no intensities"
[ "$(wc -l <"$root/simulate.csv")" -gt 2 ] || fail "simulate wrote no spots"
# The image decoders and the drawing are modules of the prefix: a TIFF is read and an overlay drawn.
crystal=1,3,5.431,5.431,5.431,90,90,90,3
"$build/tools/films/make_film" "$root/user/chosen/si" --crystal $crystal --max-index 6 --plane 1,1,1 \
  --rotations 3,2,0 --pixel-size 0.1 --size 256,256 >/dev/null || fail "make_film failed"
env -i "${environment[@]}" "${as_user[@]}" "$program" spots "$root/user/chosen/si.tif" >"$root/spots.csv" \
  2>"$root/stderr" || fail "the decoder module of the moved prefix is not found: $(cat "$root/stderr")"
[ "$(wc -l <"$root/spots.csv")" -gt 2 ] || fail "spots found nothing in the TIFF"
env -i "${environment[@]}" "${as_user[@]}" "$program" overlay "$root/user/chosen/si.tif" --crystal $crystal \
  --max-index 6 --plane 1,1,1 --rotations 3,2,0 "$root/user/chosen/o.png" >/dev/null 2>"$root/stderr" ||
  fail "the drawing module of the moved prefix is not found: $(cat "$root/stderr")"
[ -s "$root/user/chosen/o.png" ] || fail "the overlay was not written"
# The window is a module of the prefix: without a display the run says so, which it can only once
# the module is loaded.
status=0
env -i "${environment[@]}" "${as_user[@]}" "$program" --workdir "$root/user/chosen" 2>"$root/stderr" || status=$?
[ "$status" = 1 ] && grep -q 'no display' "$root/stderr" ||
  fail "the window module of the moved prefix is not found (status $status): $(cat "$root/stderr")"
echo "install test: the installed program ran from a moved prefix"
