# Pieces the bench scripts share; each sources it after `cd` to the root:
#   . bench/common.sh

# bench_need CMD...: installs with apt-get the commands that are missing
# (each named as its Debian package; /usr/bin/time is the package "time").
bench_need() {
  local need=() c
  for c in "$@"; do
    if [ "$c" = time ]; then
      [ -x /usr/bin/time ] || need+=(time)
    else
      command -v "$c" >/dev/null || need+=("$c")
    fi
  done
  ((${#need[@]})) || return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
}

# bench_args DEFAULT_RUNS "DEFAULT_SIZES" [ARG...]: reads the arguments of a
# bench called as "BENCH [BUILD_DIR] [SIZE...]": sets build (default
# "build"), sizes (the sizes given, or the default ones) and runs
# (BENCH_RUNS, or the default).
bench_args() {
  runs=${BENCH_RUNS:-$1}
  read -r -a sizes <<<"$2"
  shift 2
  build=${1:-build}
  shift || true
  (($#)) && sizes=("$@")
  return 0
}

# bench_build BUILD TARGET...: configures BUILD with the project's defaults
# when it is not yet, then brings the targets up to date, so that a bench
# never measures a stale program. BENCH_JOBS sets the parallel jobs of that
# build (default: one a processor).
bench_build() {
  local build=$1
  shift
  [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" >/dev/null
  cmake --build "$build" -j"${BENCH_JOBS:-$(nproc)}" --target "$@" >/dev/null
}

# bench_gtest BUILD FILTER RUNS SIZES...: runs the disabled benchmark test
# FILTER of deploy_tests RUNS times with BENCH_COMPUTERS=SIZES and prints
# its BENCH lines (the build is configured with the project's defaults when
# it is not yet).
bench_gtest() {
  local build=$1 filter=$2 runs=$3 i
  shift 3
  bench_build "$build" deploy_tests
  for ((i = 1; i <= runs; i++)); do
    echo "run $i"
    BENCH_COMPUTERS="$*" "$build/bin/deploy_tests" --gtest_also_run_disabled_tests \
      --gtest_filter="$filter" 2>/dev/null | grep '^BENCH' | sed 's/^BENCH /  /'
  done
}
