#!/usr/bin/env bash
# Installs what is missing, builds, and starts the installer on the world in
# $TVM_WORLD (default ~/.local/share/installtvm/world, made on first start).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
exec build/bin/installtvm "$@"
