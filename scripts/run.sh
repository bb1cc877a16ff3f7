#!/usr/bin/env bash
# Installs what building and running needs (packaging/debian/control's
# Build-Depends: no test framework, no Samba server), builds the four
# programs only, and starts the installer on the world in $TVM_WORLD (default
# $XDG_DATA_HOME/installtvm/world, or ~/.local/share/installtvm/world; made
# on first start).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh --programs
exec build/bin/installtvm "$@"
