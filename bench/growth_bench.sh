#!/usr/bin/env bash
# How costs grow with the size of the work: many files expanded into one
# folder, a large registry file read, a world of many computers shown.
#
#   bash bench/growth_bench.sh [BUILD_DIR]
#     FILES="1000 4000 16000"  KEYS="10000 100000"  COMPUTERS="10000"  BENCH_RUNS=3
#
# Each line gives the wall and CPU time of one run and the CPU ratio to the
# line before (files: 4x the work should cost about 4x, not 16x). Below each
# file count, the same package expanded again over what the first left (each
# file replaced, as a second installation does), then over the same files
# made from outside (by raw_inflate: no short names stored), then the floor:
# bench/raw_inflate making the same files in one host folder with nothing
# around them, and its own growth, which is the host file system's; then the
# same with what each Windows entry gets (raw_inflate --windows: attribute
# record, short name, time, working file). Files have long names
# of one basis, so each needs a numbered short name. Registry keys: a
# REGEDIT4 file of that many keys (one value each) read by "tvmworld show".
# Computers: network.ini names them in upper case, their folders are in
# lower case. Not a test: it prints figures. Needs python3.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
build=${1:-build}
read -r -a files <<<"${FILES-1000 4000 16000}"
read -r -a keys <<<"${KEYS-10000 100000}"
read -r -a computers <<<"${COMPUTERS-10000}"
runs=${BENCH_RUNS:-3}

bench_build "$build" tvmpack tvmworld raw_inflate
tvmpack=$(realpath "$build/bin/tvmpack")
tvmworld=$(realpath "$build/bin/tvmworld")
rawinflate=$(realpath "$build/bin/raw_inflate")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "wall cpu" seconds of a command (its output dropped); cpu is user + system,
# less disturbed than wall time on a shared machine. Both are taken to the
# microsecond (the child's resource use as wait4 gives it): /usr/bin/time
# rounds to 10 ms, a twentieth of the 4,000-file run, enough to move its
# growth by a tenth.
seconds() {
  python3 - "$@" <<'PY'
import os, subprocess, sys, time
start = time.perf_counter()
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
_, status, usage = os.wait4(child.pid, 0)
wall = time.perf_counter() - start
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit("%s failed" % sys.argv[1])
print("%.3f %.3f" % (wall, usage.ru_utime + usage.ru_stime), end="")
PY
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == "" || b == 0) print "-"; else printf "%.2fx", a / b }'; }

running_drive() { find "$1/computers" -maxdepth 3 -type d -path '*/drives/C' | head -1; }

printf '%-28s %8s %8s %8s\n' "case" "wall s" "cpu s" "growth"

# The file counts are measured in $runs rounds, each count once a round
# (the order alternating), and the medians are printed: one run is easily
# disturbed on a shared machine.
for n in "${files[@]}"; do
  src=$work/files-$n
  python3 - "$src/TVMDIR/Donnees" "$n" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
os.makedirs(root, exist_ok=True)
for i in range(n):
    with open(os.path.join(root, "Fichier de donnees numero %06d.txt" % i), "w") as f:
        f.write("ligne %d\r\n" % i)
PY
  "$tvmpack" build "$work/files-$n.dat" --tree "$src" >/dev/null
  rm -rf "$src"
  world=$work/world-files-$n
  "$tvmworld" init "$world" >/dev/null
  cp "$work/files-$n.dat" "$(running_drive "$world")/bench.dat"
  : >"$work/runs-$n"
  : >"$work/again-$n"
  : >"$work/outside-$n"
  : >"$work/floor-$n"
  : >"$work/win-$n"
done
order=("${files[@]}")
for round in $(seq "$runs"); do
  for n in "${order[@]}"; do
    world=$work/world-files-$n
    drive=$(running_drive "$world")
    rm -rf "$drive/Tavelmo"
    sync
    TVM_WORLD=$world seconds "$tvmpack" expand 'C:\bench.dat' 'c:\tavelmo' >>"$work/runs-$n"
    echo >>"$work/runs-$n"
    got=$(find "$drive/Tavelmo/Donnees" -type f | wc -l)
    [ "$got" -eq "$n" ] || { echo "expanded $got files of $n" >&2; exit 1; }
    # The same package again over what it left, as a second installation
    # does: each file replaced in turn.
    sync
    TVM_WORLD=$world seconds "$tvmpack" expand 'C:\bench.dat' 'c:\tavelmo' >>"$work/again-$n"
    echo >>"$work/again-$n"
    # Over the same files made from outside: each numbered in turn.
    rm -rf "$drive/Tavelmo"
    mkdir "$drive/Tavelmo"
    "$rawinflate" "$drive/bench.dat" "$drive/Tavelmo" >/dev/null
    sync
    TVM_WORLD=$world seconds "$tvmpack" expand 'C:\bench.dat' 'c:\tavelmo' >>"$work/outside-$n"
    echo >>"$work/outside-$n"
  done
  order=($(printf '%s\n' "${order[@]}" | tac))
done
# The floor, in rounds of its own after the expansions' (making and
# removing its files between two expansions slowed the second by a fifth):
# the same files inflated straight into one host folder.
for round in $(seq "$runs"); do
  for n in "${order[@]}"; do
    drive=$(running_drive "$work/world-files-$n")
    rm -rf "$work/raw-$n"
    mkdir "$work/raw-$n"
    sync
    seconds "$rawinflate" "$drive/bench.dat" "$work/raw-$n" >>"$work/floor-$n"
    echo >>"$work/floor-$n"
    rm -rf "$work/raw-$n"
    mkdir "$work/raw-$n"
    sync
    seconds "$rawinflate" --windows "$work/raw-stream.dat" "$drive/bench.dat" "$work/raw-$n" >>"$work/win-$n"
    echo >>"$work/win-$n"
    rm -rf "$work/raw-$n" "$work/raw-stream.dat"
  done
  order=($(printf '%s\n' "${order[@]}" | tac))
done
# One line of the table: the medians of the runs in $work/$1-$n, and the
# growth of the CPU time from the file count before.
declare -A prevCpu
line() {
  local wall cpu
  wall=$(awk '{ print $1 }' "$work/$1-$n" | median)
  cpu=$(awk '{ print $2 }' "$work/$1-$n" | median)
  printf '%-28s %8s %8s %8s\n' "$2" "$wall" "$cpu" "$(ratio "$cpu" "${prevCpu[$1]:-}")"
  prevCpu[$1]=$cpu
}
for n in "${files[@]}"; do
  line runs "$n files, one folder"
  line again "  again, over the first"
  line outside "  over files from outside"
  line floor "  floor (raw_inflate)"
  line win "  floor, Windows entries"
  rm -rf "$work/world-files-$n" "$work/files-$n.dat"
done

prev=""
for n in "${keys[@]}"; do
  world=$work/world-keys-$n
  "$tvmworld" init "$world" >/dev/null
  reg=$(dirname "$(dirname "$(running_drive "$world")")")/registry.reg
  python3 - "$reg" "$n" <<'PY'
import sys
path, n = sys.argv[1], int(sys.argv[2])
old = open(path, "rb").read()
extra = []
for i in range(n):
    # Keys in an order unlike their sorted one, values in mixed case.
    k = (i * 7919) % n
    extra.append(b"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Banc\\Cle%06d]\r\n\"Valeur\"=\"%d\"\r\n\"valeur2\"=dword:%08x\r\n\r\n"
                 % (k, k, k))
open(path, "wb").write(old + b"\r\n" + b"".join(extra))
PY
  s=$(seconds "$tvmworld" show "$world")
  read -r wall cpu <<<"$s"
  printf '%-28s %8s %8s %8s\n' "$n registry keys" "$wall" "$cpu" "$(ratio "$cpu" "$prev")"
  prev=$cpu
  rm -rf "$world"
done

prev=""
for n in "${computers[@]}"; do
  world=$work/world-computers-$n
  "$tvmworld" init "$world" >/dev/null
  python3 - "$world" "$n" <<'PY'
import os, sys
world, n = sys.argv[1], int(sys.argv[2])
with open(os.path.join(world, "network.ini"), "a") as f:
    for i in range(n):
        f.write("\n[computer BANC%05d]\nworkgroup = BANC\non = yes\n" % i)
        os.makedirs(os.path.join(world, "computers", "banc%05d" % i, "drives", "C"))
PY
  s=$(seconds "$tvmworld" show "$world")
  read -r wall cpu <<<"$s"
  printf '%-28s %8s %8s %8s\n' "$n computers, other case" "$wall" "$cpu" "$(ratio "$cpu" "$prev")"
  prev=$cpu
  rm -rf "$world"
done
