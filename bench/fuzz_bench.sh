#!/usr/bin/env bash
# Inputs a second of each fuzz target: bash bench/fuzz_bench.sh BUILD_FUZZ [SECONDS] [TARGET...]
# BUILD_FUZZ is a build of scripts/build.sh --fuzz. Each target runs SECONDS
# (30 by default) from its seeds, with fuzz/run.sh's sanitizer options, and
# prints libFuzzer's own figure (inputs per second of wall time) beside the
# inputs per second of processor time, which a busy machine changes less,
# and the coverage the run reached (libFuzzer's last cov: and ft:). The
# package target's pace depends on how deep its run gets: a run that finds
# expansions of several members early goes at about half the pace of one
# that does not, so two builds compare by their pace at a like coverage.
#
# REPLAY=N instead runs each of the target's seeds (and, for the package
# target, the packages of fuzz/regressions/) N times without mutating them,
# and prints the processor time an input takes: the same inputs for every
# build, so two builds compare by the cost of the code alone.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: bench/fuzz_bench.sh BUILD_FUZZ [SECONDS] [TARGET...]}
seconds=${2:-30}
shift $(($# < 2 ? $# : 2))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(package registry world netview)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:quarantine_size_mb=16:malloc_context_size=0}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "${REPLAY:-}" ]; then
  printf '%-9s %8s %14s\n' target inputs "cpu us/input"
  for t in "${targets[@]}"; do
    files=()
    for f in "fuzz/seeds/$t"/*; do [[ $f == *.md ]] || files+=("$f"); done
    [ "$t" = package ] && files+=(fuzz/regressions/*.dat)
    TIMEFORMAT='%U %S'
    { time "$build/bin/${t}_fuzzer" -runs="$REPLAY" "${files[@]}" > "$work/log" 2>&1; } 2> "$work/time"
    n=$((${#files[@]} * REPLAY))
    printf '%-9s %8s %14s\n' "$t" "$n" "$(awk -v n="$n" '{ printf "%.0f", ($1 + $2) * 1e6 / n }' "$work/time")"
  done
  exit 0
fi

printf '%-9s %8s %12s %14s %6s %6s\n' target inputs "a second" "a cpu second" cov ft
for t in "${targets[@]}"; do
  corpus=$work/$t
  mkdir -p "$corpus"
  cp "fuzz/seeds/$t"/* "$corpus"/
  [ "$t" = package ] && cp fuzz/regressions/*.dat "$corpus"/
  TIMEFORMAT='%U %S'
  { time "$build/bin/${t}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" \
      "$corpus" > "$work/log" 2>&1 || true; } 2> "$work/time"
  cpu=$(tail -n 1 "$work/time" | awk '{print $1 + $2}')
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log")
  cov=$(grep -o 'cov: [0-9]*' "$work/log" | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$work/log" | tail -n 1 | cut -d' ' -f2)
  printf '%-9s %8s %12s %14s %6s %6s\n' "$t" "${runs:-?}" "${rate:-?}" \
    "$(awk -v r="${runs:-0}" -v c="$cpu" 'BEGIN { printf "%d", (c > 0 ? r / c : 0) }')" "${cov:-?}" "${ft:-?}"
done
