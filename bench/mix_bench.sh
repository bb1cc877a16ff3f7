#!/usr/bin/env bash
# Package expansion on a mix of many small files, against unzip and against
# the floor of the format (bench/raw_inflate.cpp: each member inflated
# straight into a host file, nothing else).
#
#   bash bench/mix_bench.sh [BUILD_DIR] [SIZE_MB...]      (BENCH_RUNS=5 rounds)
#
# For each size (default 50 and 200 MB) makes a mix of files, the same every
# time: sizes of 200 B, 3 KB, 20 KB, 150 KB and 900 KB in equal numbers, one
# file in four incompressible, the others text-like, spread over 40 folders
# (about 950 files for 200 MB). Packs it once with "tvmpack build --tree" and
# once with zip, then times, after two rounds that are not counted, in
# rounds that alternate the four sides:
#   new       "tvmpack expand" into a world without the folder, "unzip -oq"
#             into an empty folder, raw_inflate into an empty folder, and
#             "raw_inflate --windows" (the floor with what a Windows file
#             system keeps for each entry: attribute record, short name, last
#             write time, and the working file of the member streams) into
#             an empty folder;
#   existing  the same again over what the previous run left (a second
#             installation over the first).
# Prints the medians of wall, user and system time of each side, the median
# of the per-round ratios of the expansion to unzip, to the floor and to the
# floor with the Windows entries, the largest peak memory seen, and the
# lowest and highest of the per-round ratios to the floor. Not a
# test: it prints figures. Needs zip, unzip, /usr/bin/time and python3
# (installed with apt-get when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
bench_args 5 "50 200" "$@"

bench_need zip unzip time python3

if [ ! -x "$build/bin/tvmpack" ] || [ ! -x "$build/bin/tvmworld" ] || [ ! -x "$build/bin/raw_inflate" ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" >/dev/null
  cmake --build "$build" -j"$(nproc)" --target tvmpack tvmworld raw_inflate
fi
tvmpack=$(realpath "$build/bin/tvmpack")
tvmworld=$(realpath "$build/bin/tvmworld")
rawinflate=$(realpath "$build/bin/raw_inflate")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command (output dropped) after the previous run's writes reached
# the disk; appends "wall user sys peak_kb" to the file $1.
# The wall time is taken to the microsecond around /usr/bin/time, whose own
# figure has a resolution of 10 ms: a tenth of a 50 MB run.
measure() {
  local into=$1
  shift
  sync
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >/dev/null || {
    cat "$work/time" >&2
    return 1
  }
  end=$(date +%s%N)
  awk -v ns=$((end - start)) '{ printf "%.4f %s %s %s\n", ns / 1e9, $1, $2, $3 }' "$work/time" >>"$into"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { awk -v c="$2" '{ print $c }' "$1" | median; }
peak() { awk 'BEGIN { m = 0 } { if ($4 > m) m = $4 } END { print m }' "$1"; }
# Median of the per-round ratios of the wall times in two files.
ratios() { paste -d' ' "$1" "$2" | awk '{ if ($5 > 0) printf "%.3f\n", $1 / $5 }'; }
ratio() { ratios "$1" "$2" | median; }
spread() { ratios "$1" "$2" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }'; }

printf '%-6s %-5s %-9s %-22s %-22s %-22s %-22s %-7s %-7s %-7s %-28s %s\n' "size" "files" "case" \
  "tvmpack wall/usr/sys" "unzip wall/usr/sys" "floor wall/usr/sys" "win floor wall/usr/sys" "/unzip" "/floor" \
  "/win" "peak KB tvmpack/unzip/floor" "/floor low-high"
for mb in "${sizes[@]}"; do
  src=$work/src-$mb
  mkdir -p "$src/TVMDIR"
  files=$(python3 - "$src/TVMDIR" "$mb" <<'EOF'
import os, random, sys
root, mb = sys.argv[1], int(sys.argv[2])
rnd = random.Random(20261216)
words = [b"tavelmo", b"ecole", b"poste", b"reseau", b"eleve", b"classe", b"fichier", b"donnees",
         b"installation", b"serveur", b"\r\n", b"0123", b"config", b"=", b";", b"Modeles", b"bulletin"]
# A pool of text-like bytes; each compressible file is a slice of it.
pool = bytearray()
while len(pool) < 4 << 20:
    pool += rnd.choice(words) + b" "
pool = bytes(pool)
sizes = [200, 3000, 20000, 150000, 900000]
target, total, n = mb * 1024 * 1024, 0, 0
while total < target:
    size = sizes[n % len(sizes)]
    folder = os.path.join(root, "Dossier %02d" % ((n // len(sizes)) % 40))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "fichier%05d.dat" % n), "wb") as f:
        if n % 4 == 3:
            f.write(rnd.randbytes(size))
        else:
            at = rnd.randrange(len(pool) - size)
            f.write(pool[at:at + size])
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
  uout=$work/unzip-$mb
  rout=$work/raw-$mb
  wout=$work/win-$mb

  tvm() { TVM_WORLD=$world measure "$1" "$tvmpack" expand 'C:\bench.dat' 'c:\tavelmo'; }
  unz() { measure "$1" unzip -o -q "$work/bench-$mb.zip" -d "$uout"; }
  raw() { measure "$1" "$rawinflate" "$drive/bench.dat" "$rout"; }
  win() { measure "$1" "$rawinflate" --windows "$work/win-stream.dat" "$drive/bench.dat" "$wout"; }
  for c in new old; do : >"$work/tvm-$c"; : >"$work/unz-$c"; : >"$work/raw-$c"; : >"$work/win-$c"; done
  sides=(tvm unz raw win)
  # The first two rounds are not counted. After the inputs are made, the
  # first runs on this machine came out up to a third slower than all the
  # later ones, whichever side they fell on (at 200 MB: the plain floor at
  # 0.67 s then 0.38 s, the expansion at 0.48 s then 0.38 s): that is the
  # machine settling, not the side being timed.
  for round in $(seq -1 "$runs"); do
    rm -rf "$drive/Tavelmo" "$uout" "$rout" "$wout"
    mkdir -p "$uout" "$rout" "$wout"
    # The side that goes first changes from round to round.
    order=()
    for i in 0 1 2 3; do order+=("${sides[$(((round + 4 + i) % 4))]}"); done
    for c in new old; do
      for side in "${order[@]}"; do
        into=$work/$side-$c
        [ "$round" -gt 0 ] || into=$work/settling
        case $side in
          tvm) tvm "$into" ;;
          unz) unz "$into" ;;
          raw) raw "$into" ;;
          win) win "$into" ;;
        esac
      done
    done
  done

  # All four must have produced the source's files.
  diff -rq "$src/TVMDIR" "$drive/Tavelmo" >/dev/null || { echo "expanded tree differs from the source" >&2; exit 1; }
  diff -rq "$src/TVMDIR" "$uout/TVMDIR" >/dev/null || { echo "unzipped tree differs from the source" >&2; exit 1; }
  diff -rq "$src/TVMDIR" "$rout" >/dev/null || { echo "raw_inflate tree differs from the source" >&2; exit 1; }
  diff -rq "$src/TVMDIR" "$wout" >/dev/null || { echo "raw_inflate --windows tree differs from the source" >&2; exit 1; }

  for c in new old; do
    label=$([ $c = new ] && echo "new" || echo "existing")
    side() { printf '%s/%s/%s' "$(col "$1" 1)" "$(col "$1" 2)" "$(col "$1" 3)"; }
    printf '%-6s %-5s %-9s %-22s %-22s %-22s %-22s %-7s %-7s %-7s %-28s %s\n' "${mb}MB" "$files" "$label" \
      "$(side "$work/tvm-$c")" "$(side "$work/unz-$c")" "$(side "$work/raw-$c")" "$(side "$work/win-$c")" \
      "$(ratio "$work/tvm-$c" "$work/unz-$c")" "$(ratio "$work/tvm-$c" "$work/raw-$c")" "$(ratio "$work/tvm-$c" "$work/win-$c")" \
      "$(peak "$work/tvm-$c")/$(peak "$work/unz-$c")/$(peak "$work/raw-$c")" "$(spread "$work/tvm-$c" "$work/raw-$c")"
  done
  rm -rf "$src" "$uout" "$rout" "$wout" "$world" "$work/bench-$mb.dat" "$work/bench-$mb.zip" "$work/win-stream.dat"
done
