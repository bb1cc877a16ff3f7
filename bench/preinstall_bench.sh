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
. bench/common.sh
bench_args 3 "10 50 255" "$@"

bench_gtest "$build" 'PreinstallBench.DISABLED_NetworkPreinstallation' "$runs" "${sizes[@]}"
