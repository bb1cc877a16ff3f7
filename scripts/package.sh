#!/usr/bin/env bash
# Makes the Debian package with cpack into the build folder (default build/),
# unpacks it into a temporary root with dpkg -x, checks what it installs, and
# starts the installed installtvm with a fresh home under a virtual X server
# until its first window is on screen and the default world has been made.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
bash scripts/deps.sh --tests
cmake -S . -B "$dir" >/dev/null
cmake --build "$dir" -j"$(nproc)" --target installtvm tvmpack tvmworld tvmcommand tvm_icons
rm -f "$dir"/installtvm_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/installtvm_*.deb)
echo "package: $deb"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
dpkg -x "$deb" "$root"
fail() { echo "package.sh: $*" >&2; exit 1; }
for f in usr/bin/installtvm usr/bin/tvmpack usr/bin/tvmworld usr/libexec/installtvm/tvmcommand; do
  [ -x "$root/$f" ] || fail "$f missing or not executable"
done
for f in usr/share/applications/installtvm.desktop usr/share/icons/hicolor/48x48/apps/installtvm.png \
         usr/share/icons/hicolor/128x128/apps/installtvm.png usr/share/doc/installtvm/README.md; do
  [ -f "$root/$f" ] || fail "$f missing"
done
desktop-file-validate "$root/usr/share/applications/installtvm.desktop" || fail "the desktop file does not validate"
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "the package does not depend on Qt Widgets"

# The installed tools work from their own folders.
"$root/usr/bin/tvmworld" init "$tmp/w" --example floppy >/dev/null || fail "installed tvmworld init failed"
"$root/usr/bin/tvmpack" list "$tmp/w/computers/POSTE1/drives/A/data.dat" >/dev/null || fail "installed tvmpack list failed"

# First start of the installed program: a new home, no TVM_WORLD.
home=$tmp/home
mkdir -p "$home"
cat >"$tmp/first-start.sh" <<'INNER'
set -u
"$1" &
pid=$!
found=1
if timeout 60 xdotool search --sync --onlyvisible --name '^Tavelmo informations$' >/dev/null; then found=0; fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $found
INNER
(cd "$home" && env -u TVM_WORLD HOME="$home" QT_QPA_PLATFORM=xcb \
   xvfb-run -a -s "-screen 0 1024x768x24" bash "$tmp/first-start.sh" "$root/usr/bin/installtvm") \
  || fail "the installed installtvm showed no information window within a minute"
world=$home/.local/share/installtvm/world
[ -f "$world/world.ini" ] || fail "the installed installtvm made no default world"
[ -f "$world/computers/POSTE1/drives/D/data.dat" ] || fail "the default world has no sample medium"
echo "package.sh: $(basename "$deb") installs and runs"
