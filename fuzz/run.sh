#!/usr/bin/env bash
# Fuzzes the readers of outside data: bash fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# BUILD_DIR is a build configured with TVM_FUZZ=ON (scripts/build.sh --fuzz).
# The SECONDS are shared: the package expansion, the deepest and slowest
# target, has half of them, the registry, world and list readers and the
# whole-buffer decoder the rest in equal parts. TARGET (package, registry,
# world, netview, inflate) runs only those,
# sharing the SECONDS equally. Each target starts from fuzz/seeds/<target>/
# and fuzz/regressions/<target>/ (the package target from the packages of
# fuzz/regressions/ itself), prints its inputs a second, and keeps an
# input that fails it as BUILD_DIR/fuzz-<target>-crash-* (or -leak-, -timeout-,
# -oom-). Exits non-zero when any target fails.
#
# Each target runs as one process per processor core (at most 4; FUZZ_WORKERS
# sets the number), all on the same corpus: libFuzzer reads back what the others
# added every second. A target's inputs a second are those of its processes
# together; each process's own figure is printed beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(package registry world netview inflate)

for t in "${targets[@]}"; do
  [ -x "$build/bin/${t}_fuzzer" ] || { echo "fuzz/run.sh: $build/bin/${t}_fuzzer not built (scripts/build.sh --fuzz)" >&2; exit 2; }
done

if [ -n "${FUZZ_WORKERS:-}" ]; then
  workers=$FUZZ_WORKERS
else
  workers=$(nproc 2>/dev/null || echo 1)
  [ "$workers" -le 4 ] || workers=4
fi
[[ $workers =~ ^[1-9][0-9]*$ ]] || { echo "fuzz/run.sh: FUZZ_WORKERS must be a positive number" >&2; exit 2; }

work=$(mktemp -d)
# The targets' scratch worlds, on a memory file system when there is one.
scratch=$(mktemp -d -p /dev/shm tvmfuzz-XXXXXX 2>/dev/null || mktemp -d)
# Fuzzers still running when the script is stopped are stopped with it.
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work" "$scratch"' EXIT

# Seeds of the package target made afresh by the package tool: a small tree
# with macros, an empty file and a member just over one copy block; and two
# structured inputs (see fuzz/package_fuzzer.cpp): a path field of 64 KiB + 1
# of "A", and a member of 128 KiB.
#
# They make the package target run at about a third of the pace it has from
# the repository's seeds alone (bench/fuzz_bench.sh), as most of their
# mutations still expand several members, make folders and copy many
# buffers. They are kept for that depth: in 20 s on two cores shared with
# other work (libFuzzer's final cov:/ft: over two runs each), these seeds
# reached cov 2590-2611 / ft 6816-6963 at 230-280 inputs a second, the
# repository's seeds cov 2315-2321 / ft 5269-5273 at 760-865 inputs a
# second: the faster runs never reach what the slower ones find.
packageSeeds() {
  local corpus=$1
  if [ -x "$build/bin/tvmpack" ]; then
    local tree=$work/tree
    mkdir -p "$tree/TVMDIR/bin" "$tree/INSTALLDIR/doc" "$tree/WINDIR/Menu Démarrer"
    printf 'Bonjour\r\n' > "$tree/INSTALLDIR/doc/lisez-moi.txt"
    : > "$tree/TVMDIR/bin/vide.dat"
    head -c 2100 /dev/urandom > "$tree/TVMDIR/bin/bruit.bin"
    printf '[Tavelmo]\r\n' > "$tree/WINDIR/Menu Démarrer/t.ln0"
    "$build/bin/tvmpack" build "$corpus/tree.dat" --tree "$tree" --level 9 >/dev/null
    rm -rf "$tree"
  fi
  printf 'TVMSA\x10A\x00\x01\xffB\x02\x00\xff' > "$corpus/structured-long-path"
  { printf 'TVMS'; for c in '<' I N S T A L L D I R '>' '\' b i g; do printf '%s\x00' "$c"; done
    printf '\x01\xffz\x11\x00\xff'; } > "$corpus/structured-large-member"
}

# A small quarantine keeps freed memory warm for the next input: with ASan's
# default of 256 MiB, every allocation lands on fresh pages and the readers
# run at a third of their pace. Use-after-free within an input is still seen.
# No call stack is recorded for each allocation and release (a sixth of the
# package target's time): every fault is still caught and its input kept, and
# running the target on that input with the default options
# (BUILD_DIR/bin/<target>_fuzzer FILE) shows where the memory came from.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:quarantine_size_mb=16:malloc_context_size=0}

failed=()
summary=()
for t in "${targets[@]}"; do
  if [ ${#targets[@]} -eq 5 ]; then
    if [ "$t" = package ]; then share=$((seconds / 2)); else share=$(((seconds - seconds / 2) / 4)); fi
  else
    share=$((seconds / ${#targets[@]}))
  fi
  [ "$share" -ge 1 ] || share=1
  corpus=$work/corpus-$t
  mkdir -p "$corpus"
  for d in "fuzz/seeds/$t" "fuzz/regressions/$t"; do
    [ -d "$d" ] && find "$d" -maxdepth 1 -type f ! -name '*.md' -exec cp {} "$corpus"/ \;
  done
  if [ "$t" = package ]; then
    cp fuzz/regressions/*.dat "$corpus"/
    packageSeeds "$corpus"
  fi
  options=(-max_total_time="$share" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/fuzz-$t-")
  [ "$t" = package ] && options+=(-max_len=65536)
  echo "== fuzz/run.sh: $t for ${share}s, $workers process(es)"
  # Each process has a scratch folder of its own: a target checks that
  # nothing of its inputs appears beside its scratch world.
  pids=()
  for w in $(seq "$workers"); do
    mkdir -p "$scratch/$t-$w"
    TMPDIR=$scratch/$t-$w "$build/bin/${t}_fuzzer" "${options[@]}" "$corpus" > "$work/$t.$w.log" 2>&1 &
    pids+=($!)
  done
  status=ok
  runs=0
  rate=0
  each=()
  for w in $(seq "$workers"); do
    if ! wait "${pids[$((w - 1))]}"; then
      status=FAILED
      echo "== fuzz/run.sh: $t, process $w of $workers failed:" >&2
      tail -n 60 "$work/$t.$w.log" >&2
    fi
    r=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.$w.log")
    a=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$t.$w.log")
    runs=$((runs + ${r:-0}))
    rate=$((rate + ${a:-0}))
    each+=("${a:-?}")
  done
  rm -rf "${scratch:?}/$t-"*
  [ "$status" = ok ] || failed+=("$t")
  summary+=("$(printf '%-9s %-6s %8s inputs %6s a second (%s)' "$t" "$status" "$runs" "$rate" "$(IFS=+; echo "${each[*]}")")")
done

echo "== fuzz/run.sh: $build, ${seconds}s"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz/run.sh: failed: ${failed[*]} (inputs kept as $build/fuzz-<target>-*)" >&2
  exit 1
fi
