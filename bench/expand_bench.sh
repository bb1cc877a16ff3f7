#!/usr/bin/env bash
# Package expansion against unzip, side by side: wall time and peak memory.
#
#   bash bench/expand_bench.sh [BUILD_DIR] [SIZE_MB...]      (BENCH_RUNS=3 runs of each side)
#
# For each size (default 100 and 200 MB) makes a set of mixed files (text-like
# and incompressible, a few hundred bytes to about 1 MB each, about 5 files a
# MB), builds a package of them with "tvmpack build --tree", a zip of the same
# files, and times "tvmpack expand" on a scratch world against "unzip -o".
# Not a test: it prints figures. Needs zip, unzip, /usr/bin/time and python3
# (installed with apt-get when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
bench_args 3 "100 200" "$@"

bench_need zip unzip time python3

bench_build "$build" tvmpack tvmworld
tvmpack=$(realpath "$build/bin/tvmpack")
tvmworld=$(realpath "$build/bin/tvmworld")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command under /usr/bin/time -v; prints "seconds peak_kb".
measure() {
  local log=$work/time.log
  /usr/bin/time -v "$@" >/dev/null 2>"$log" || { cat "$log" >&2; return 1; }
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log" |
    awk -F: '{ if (NF == 3) print $1*3600 + $2*60 + $3; else print $1*60 + $2 }')
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
  echo "$wall $rss"
}

printf '%-8s %-6s %-10s %-12s %-10s %-12s %-6s\n' "size" "files" "tvmpack s" "tvmpack KB" "unzip s" "unzip KB" "ratio"
for mb in "${sizes[@]}"; do
  src=$work/src-$mb
  mkdir -p "$src/TVMDIR"
  files=$(python3 - "$src/TVMDIR" "$mb" <<'EOF'
import os, random, sys
root, mb = sys.argv[1], int(sys.argv[2])
rnd = random.Random(mb)
words = [b"tavelmo", b"ecole", b"poste", b"reseau", b"eleve", b"classe", b"fichier", b"donnees",
         b"installation", b"serveur", b"\r\n", b"0123", b"config", b"=", b";"]
target, total, n = mb * 1024 * 1024, 0, 0
while total < target:
    # Log-scale sizes leaning to the large end: about 1000 files for 200 MB.
    size = int(300 * (1024 * 1024 / 300) ** (rnd.random() ** 0.5))
    size = max(min(size, target - total), 300)
    folder = os.path.join(root, "d%02d" % (n % 37))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d.dat" % n), "wb") as f:
        if n % 2:
            f.write(os.urandom(size))
        else:
            out = bytearray()
            while len(out) < size:
                out += rnd.choice(words) + b" "
            f.write(bytes(out[:size]))
    total += size
    n += 1
print(n)
EOF
)
  "$tvmpack" build "$work/bench-$mb.dat" --tree "$src" >/dev/null
  (cd "$src" && zip -q -r "$work/bench-$mb.zip" TVMDIR)

  world=$work/world-$mb
  "$tvmworld" init "$world" >/dev/null
  drive=$(find "$world/computers" -maxdepth 3 -type d -path '*/drives/C' | head -1)
  cp "$work/bench-$mb.dat" "$drive/bench.dat"
  cat "$work/bench-$mb.dat" "$work/bench-$mb.zip" >/dev/null

  # Each side runs $runs times, alternating; the fastest run counts (the
  # machine is shared, the minimum is the least disturbed), memory is the
  # largest peak seen.
  pw=""; pk=0; uw=""; uk=0
  out=$work/unzip-$mb
  for _ in $(seq "$runs"); do
    rm -rf "$drive/Tavelmo" "$out"
    mkdir -p "$out"
    read -r w k < <(TVM_WORLD=$world measure "$tvmpack" expand 'C:\bench.dat' 'c:\tavelmo')
    pw=$(awk -v a="$pw" -v b="$w" 'BEGIN { print (a == "" || b < a) ? b : a }'); ((k > pk)) && pk=$k
    read -r w k < <(measure unzip -o -q "$work/bench-$mb.zip" -d "$out")
    uw=$(awk -v a="$uw" -v b="$w" 'BEGIN { print (a == "" || b < a) ? b : a }'); ((k > uk)) && uk=$k
  done

  # Both must have produced the same files.
  diff -rq "$src/TVMDIR" "$drive/Tavelmo" >/dev/null || { echo "expanded tree differs from the source" >&2; exit 1; }
  ratio=$(awk -v a="$pw" -v b="$uw" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf '%-8s %-6s %-10s %-12s %-10s %-12s %-6s\n' "${mb}MB" "$files" "$pw" "$pk" "$uw" "$uk" "$ratio"
  rm -rf "$src" "$out" "$world" "$work/bench-$mb.dat" "$work/bench-$mb.zip"
done
