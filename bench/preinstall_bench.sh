#!/usr/bin/env bash
# The network pre-installation with the sample medium on generated worlds of
# 10, 50 and 255 computers (one in ten switched off, every one ticked): the
# whole run from "pré-Installation" to the network installation step, lists,
# distribution, registry and expansion included. The cost should grow
# linearly with the number of computers.
#
#   bash bench/preinstall_bench.sh [BUILD_DIR] [COMPUTERS...]     (BENCH_RUNS=3 runs)
#
# Runs the disabled PreinstallBench.DISABLED_NetworkPreinstallation of
# deploy_tests, which prints the figures. Not a test: nothing is asserted
# about time.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(10 50 255)
runs=${BENCH_RUNS:-3}

[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target deploy_tests >/dev/null

for ((i = 1; i <= runs; i++)); do
  echo "run $i"
  BENCH_COMPUTERS="${sizes[*]}" "$build/bin/deploy_tests" --gtest_also_run_disabled_tests \
    --gtest_filter='PreinstallBench.DISABLED_NetworkPreinstallation' 2>/dev/null | grep '^BENCH' | sed 's/^BENCH /  /'
done
