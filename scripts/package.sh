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
cmake --build "$dir" -j"$(nproc)" --target installtvm tvmpack tvmworld tvmcommand tvm_icons tvm_docs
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
files=(usr/share/applications/installtvm.desktop usr/share/metainfo/org.example.installtvm.metainfo.xml
       usr/share/icons/hicolor/scalable/apps/installtvm.svg
       usr/share/doc/installtvm/README.md usr/share/doc/installtvm/copyright usr/share/doc/installtvm/changelog.gz
       usr/share/bash-completion/completions/tvmworld usr/share/bash-completion/completions/tvmpack)
for size in 16 32 48 64 128 256; do files+=("usr/share/icons/hicolor/${size}x$size/apps/installtvm.png"); done
for page in installtvm tvmworld tvmpack; do files+=("usr/share/man/man1/$page.1.gz"); done
for f in "${files[@]}"; do
  [ -f "$root/$f" ] || fail "$f missing"
done
desktop-file-validate "$root/usr/share/applications/installtvm.desktop" || fail "the desktop file does not validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.installtvm.metainfo.xml" >/dev/null ||
  fail "the AppStream file does not validate"
MANWIDTH=80 man -l "$root/usr/share/man/man1/tvmworld.1.gz" | grep -q '^NAME' || fail "man -l tvmworld.1.gz shows no page"
gzip -dc "$root/usr/share/doc/installtvm/changelog.gz" | head -n 1 | grep -q "^installtvm (" ||
  fail "the changelog is not a Debian changelog"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer == *@* && $maintainer != *localhost* ]] || fail "maintainer '$maintainer' is not an address"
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
(cd "$home" && env -u TVM_WORLD -u XDG_DATA_HOME HOME="$home" QT_QPA_PLATFORM=xcb \
   xvfb-run -a -s "-screen 0 1024x768x24" bash "$tmp/first-start.sh" "$root/usr/bin/installtvm") \
  || fail "the installed installtvm showed no information window within a minute"
world=$home/.local/share/installtvm/world
[ -f "$world/world.ini" ] || fail "the installed installtvm made no default world"
[ -f "$world/computers/POSTE1/drives/D/data.dat" ] || fail "the default world has no sample medium"
echo "package.sh: $(basename "$deb") installs and runs"
