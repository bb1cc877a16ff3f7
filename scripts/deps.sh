#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages. Idempotent.
set -euo pipefail
pkgs=(build-essential cmake pkg-config qt6-base-dev zlib1g-dev libdeflate-dev libcli11-dev libgtest-dev libgmock-dev googletest
      clang clang-format libclang-rt-dev xvfb xauth unzip fonts-dejavu-core fonts-liberation2
      desktop-file-utils xdotool x11-xserver-utils matchbox-window-manager dpkg-dev
      samba smbclient libsmbclient-dev libxcb1-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
