#!/usr/bin/env bash
# Configures and builds into build/ (build-sanitize/ with --sanitize: ASan and
# UBSan; build-fuzz/ with --fuzz: clang, only the fuzz targets and tvmpack).
# --programs builds only installtvm, tvmpack, tvmworld and tvmcommand, tests
# off (what scripts/run.sh needs; the next normal build turns them on again).
# Warnings are errors in the normal build; the sanitizer and fuzz builds
# (other optimisation levels, another compiler) report them without failing.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build; extra=(); targets=()
for a in "$@"; do
  case "$a" in
    --sanitize) dir=build-sanitize; extra+=(-DTVM_SANITIZE=ON -DTVM_WERROR=OFF -DCMAKE_BUILD_TYPE=Debug) ;;
    --fuzz) dir=build-fuzz; targets=(--target package_fuzzer registry_fuzzer world_fuzzer netview_fuzzer inflate_fuzzer tvmpack)
            extra+=(-DTVM_FUZZ=ON -DTVM_WERROR=OFF -DTVM_BUILD_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug) ;;
    --programs) targets=(--target installtvm tvmpack tvmworld tvmcommand); extra+=(-DTVM_BUILD_TESTS=OFF) ;;
    -D*) extra+=("$a") ;;
    *) echo "build.sh: unknown option $a" >&2; exit 2 ;;
  esac
done
# The normal build has its tests on whatever an earlier --programs left in the cache.
if ((${#targets[@]} == 0)) && [ "$dir" = build ]; then extra=(-DTVM_BUILD_TESTS=ON "${extra[@]}"); fi
cmake -S . -B "$dir" "${extra[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
