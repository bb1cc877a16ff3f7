#!/usr/bin/env bash
# Screenshots of each window of the installer (information window, site form,
# mode choice, computer choice after the network analysis, server window,
# database-driver window) under a virtual X server, into the folder given
# (default: build/screenshots/). docs/installer-window.png is the computer
# choice (form1-computer-choice.png).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${TVM_BUILD_DIR:-build}
out=${1:-$dir/screenshots}
bash scripts/deps.sh --tests
cmake -S . -B "$dir" >/dev/null
cmake --build "$dir" -j"$(nproc)" --target tvmscreens
mkdir -p "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "$dir/bin/tvmscreens" "$out"
