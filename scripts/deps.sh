#!/usr/bin/env bash
# Installs, from Debian's packages, what is missing of:
#   (no option)  what building and running the programs needs: the
#                Build-Depends of packaging/debian/control;
#   --tests      that, and what the tests need: the Depends of
#                packaging/debian/tests/control (Samba's server among them).
# --list prints the names instead of installing them. Idempotent.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=0; list=0
for a in "$@"; do
  case "$a" in
    --tests) tests=1 ;;
    --list) list=1 ;;
    *) echo "deps.sh: unknown option $a" >&2; exit 2 ;;
  esac
done

# The package names of one field of a control file: the field's lines (its
# continuation lines start with a blank), split at commas, without version
# or architecture restrictions.
field() {
  awk -v want="$2" '
    /^#/ { next }
    /^[^ \t]/ { on = (tolower($0) ~ "^" tolower(want) ":") ; sub(/^[^:]*:/, "") }
    on { print }' "$1" |
    tr ',' '\n' | sed -e 's/([^)]*)//g' -e 's/\[[^]]*\]//g' -e 's/|.*//' -e 's/[[:space:]]//g' | grep -v '^$'
}
mapfile -t pkgs < <(field packaging/debian/control Build-Depends)
if ((tests)); then mapfile -t -O "${#pkgs[@]}" pkgs < <(field packaging/debian/tests/control Depends); fi
if ((${#pkgs[@]} == 0)); then echo "deps.sh: no package names read from packaging/debian/" >&2; exit 1; fi
if ((list)); then printf '%s\n' "${pkgs[@]}"; exit 0; fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
((${#missing[@]})) || exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
# The tests start their own Samba servers on 127.0.0.1; on a systemd machine
# the samba package would also enable system file servers listening on every
# interface. They are masked before samba is first installed, so they never
# start (undo with: systemctl unmask smbd nmbd samba-ad-dc).
if printf '%s\n' "${missing[@]}" | grep -qx samba && [ -d /run/systemd/system ]; then
  echo "deps.sh: masking the system services smbd, nmbd and samba-ad-dc before installing samba"
  $SUDO systemctl mask smbd nmbd samba-ad-dc >/dev/null
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
