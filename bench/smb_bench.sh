#!/usr/bin/env bash
# The network pre-installation with the sample medium on generated worlds of
# 10 and 50 computers (one in ten switched off, every one ticked), through
# the world's folders and over real SMB servers (tvmworld serve's smbd, one
# per switched-on computer, on 127.0.0.1): the time of each, their ratio, and
# the time the servers took to start (not counted in the run). The cost over
# SMB should grow linearly with the number of computers, as it does over the
# folders.
#
#   bash bench/smb_bench.sh [BUILD_DIR] [COMPUTERS...]     (BENCH_RUNS=3 runs; as root, as smbd serves)
#
# Runs the disabled SmbBench.DISABLED_NetworkPreinstallationOverSmb of
# deploy_tests, which prints the figures, then
# SmbBench.DISABLED_PreinstallationStepsOverSmb, which times the same
# pre-installation over SMB step by step ("steps" lines: wall/processor ms of
# the local files, the loading of libsmbclient, the first connection, the
# lists, the switched-off computers among them, the two copies, the registry
# script and record, the expansion). Not a test: nothing is asserted about
# time.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
bench_args 3 "10 50" "$@"

bench_gtest "$build" 'SmbBench.DISABLED_NetworkPreinstallationOverSmb:SmbBench.DISABLED_PreinstallationStepsOverSmb' \
  "$runs" "${sizes[@]}"
