#!/usr/bin/env bash
# What the world's limits cost: a package of many small files expanded onto
# a drive C: without and with a capacity file (each write once walked the
# whole drive again: 39 s for 5,000 files), and the peak memory of reading a
# registry.reg holding one key very deep (each level once held its whole
# path: 1.5 GB for 20,000 levels).
#
#   bash bench/limits_bench.sh [BUILD_DIR]
#     FILES="5000 10000"  LEVELS="20000 80000"
#
# Each expansion line gives the wall time of one "tvmpack expand" into a
# fresh world, without a capacity file, then with one of 1 GB; each registry
# line the wall time and peak resident memory of "tvmworld show" (which reads
# the running computer's registry). Not a test: it prints figures. Needs
# python3 and /usr/bin/time.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
build=${1:-build}
read -r -a files <<<"${FILES-5000 10000}"
read -r -a levels <<<"${LEVELS-20000 80000}"

bench_need python3 time
bench_build "$build" tvmpack tvmworld
tvmpack=$(realpath "$build/bin/tvmpack")
tvmworld=$(realpath "$build/bin/tvmworld")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() { python3 -c 'import sys, time; print(f"{time.time() - float(sys.argv[1]):.3f}")' "$1"; }

printf '%-34s %8s %10s\n' case "wall s" "peak MB"
for n in "${files[@]}"; do
  python3 - "$work/tree$n" "$n" <<'EOF'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    folder = os.path.join(root, "TVMDIR", "d", "s%d" % (i // 500))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%d.txt" % i), "w") as f:
        f.write("x" * 100)
EOF
  "$tvmpack" build "$work/pk$n.dat" --tree "$work/tree$n" >/dev/null
  for capacity in "" 1000000000; do
    w="$work/w$n$capacity"
    "$tvmworld" init "$w" >/dev/null
    cp "$work/pk$n.dat" "$w/computers/POSTE1/drives/C/pk.dat"
    [ -z "$capacity" ] || echo "$capacity" >"$w/computers/POSTE1/drives/C.capacity"
    start=$(python3 -c 'import time; print(time.time())')
    TVM_WORLD="$w" "$tvmpack" expand 'C:\pk.dat' 'c:\tv' >/dev/null 2>&1
    printf '%-34s %8s %10s\n' "$n files, ${capacity:+capacity }${capacity:-no capacity}" "$(seconds "$start")" -
    rm -rf "$w"
  done
done

for d in "${levels[@]}"; do
  w="$work/reg$d"
  "$tvmworld" init "$w" >/dev/null
  python3 - "$w/computers/POSTE1/registry.reg" "$d" <<'EOF'
import sys
path, n = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as f:
    f.write(b"REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE" + b"\\a" * n + b"]\r\n\"v\"=\"x\"\r\n")
EOF
  /usr/bin/time -f '%e %M' -o "$work/time" "$tvmworld" show "$w" >/dev/null
  read -r wall kb <"$work/time"
  printf '%-34s %8s %10s\n' "registry key $d levels deep" "$wall" "$((kb / 1024))"
  rm -rf "$w"
done
