#!/usr/bin/env bash
# Configures and builds into build/ (or build-sanitize/ with --sanitize).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build; extra=()
for a in "$@"; do
  case "$a" in
    --sanitize) dir=build-sanitize; extra+=(-DTVM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
    --fuzz) dir=build-fuzz; extra+=(-DTVM_FUZZ=ON -DTVM_BUILD_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug) ;;
    -D*) extra+=("$a") ;;
    *) echo "build.sh: unknown option $a" >&2; exit 2 ;;
  esac
done
cmake -S . -B "$dir" "${extra[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
