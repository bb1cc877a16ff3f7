#!/usr/bin/env bash
# The network analysis on 300 computers in five workgroups: from the click on
# "Analyse" to the ticked list, on Windows 98 ("net view" only) and on
# Windows ME (the walk of the neighbourhood, then "net view").
#
#   bash bench/analysis_bench.sh [BUILD_DIR]        (BENCH_RUNS=3 runs)
#
# Runs the disabled AnalysisWindow.DISABLED_Bench300Computers of shell_tests,
# which prints the figures: the click handler, when the listing of the
# separate "net view" process is whole, ListeExist, the time the analysis
# adds beyond the timer's 2000 ms tick, and the same run through the real
# timer. Not a test: nothing is asserted about time.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
build=${1:-build}
runs=${BENCH_RUNS:-3}

bench_build "$build" shell_tests tvmcommand

for ((i = 1; i <= runs; i++)); do
  echo "run $i"
  QT_QPA_PLATFORM=offscreen "$build/bin/shell_tests" --gtest_also_run_disabled_tests \
    --gtest_filter='AnalysisWindow.DISABLED_Bench300Computers' 2>/dev/null | grep '^BENCH' | sed 's/^BENCH /  /'
done
