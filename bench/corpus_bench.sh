#!/usr/bin/env bash
# Package expansion on three generated corpora, against unzip, bsdtar
# (libarchive) and two floors of the format: each member inflated by zlib
# straight into a host file (bench/raw_inflate.cpp), and each member decoded
# whole by libdeflate into a host file (bench/raw_libdeflate.cpp); neither
# floor writes any metadata.
#
#   bash bench/corpus_bench.sh [BUILD_DIR] [CORPUS...]      (BENCH_RUNS=5 rounds; SYSCALLS=0: no strace)
#
# The corpora (all three by default), each the same at every run:
#   mix    2,000 files of 200 B to 1 MiB   (about 250 MB)
#   small  20,000 files of 200 B to 16 KiB (about 75 MB)
#   tiny   100,000 files of 100 B to 1 KiB (about 40 MB)
# Sizes are spread evenly on a log scale between the bounds; one file in four
# is incompressible, the others are text-like; names are long ("Fichier
# 000123.txt", "Donnees 000127.bin"), so each gets a numbered short name;
# 100 files a folder, 20 folders a group. Each corpus is packed once with
# "tvmpack build --tree" and once with zip, then, after two rounds that are
# not counted (the machine settling), timed in rounds that run each side
# once, the side that goes first changing from round to round, each into a
# fresh destination: "tvmpack expand" into a fresh copy of a new world,
# "unzip -oq", "bsdtar -xf", raw_inflate and raw_libdeflate into an empty
# folder. Prints per corpus the median wall, user and system time and the
# largest peak memory of each side, then each ratio of the expansion's wall
# time to another side's: the median of the per-round ratios and their
# lowest and highest. All five outputs are compared with the source.
#
# On the small corpus the system calls are then counted (strace -c -f, one
# more run of each side, not timed): calls per member in all, and the
# expansion's calls per member by kind, beside those of raw_inflate
# --windows (the zlib floor with what a Windows file system keeps for each
# entry: attribute record, short name, time, working file).
#
# With DECODERS=1, each corpus' member streams are also decoded in memory by
# the engine's two decoders, by packed size (bench/raw_decoders.cpp: the
# whole-buffer decoder against zlib's stream, printed at the end): what the
# engine's threshold for the first (kMinWhole, package/zlib_stream.cpp)
# rests on.
#
# Not a test: it prints figures. Needs zip, unzip, bsdtar (libarchive-tools),
# strace, /usr/bin/time and python3 (installed with apt-get when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
bench_args 5 "mix small tiny" "$@"

bench_need zip unzip time python3
command -v bsdtar >/dev/null || bench_need libarchive-tools
[ "${SYSCALLS:-1}" = 0 ] || bench_need strace

for c in "${sizes[@]}"; do
  case $c in mix | small | tiny) ;; *) echo "unknown corpus '$c' (mix, small, tiny)" >&2; exit 2 ;; esac
done

bench_build "$build" tvmpack tvmworld raw_inflate raw_libdeflate
[ "${DECODERS:-0}" = 0 ] || bench_build "$build" raw_decoders
tvmpack=$(realpath "$build/bin/tvmpack")
tvmworld=$(realpath "$build/bin/tvmworld")
rawinflate=$(realpath "$build/bin/raw_inflate")
rawlibdeflate=$(realpath "$build/bin/raw_libdeflate")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command (output dropped) after the previous run's writes reached
# the disk; appends "wall user sys peak_kb" to the file $1. The times are
# taken to the microsecond (the child's resource use as wait4 gives it);
# the peak memory comes from /usr/bin/time, whose own footprint is small: a
# child of python3 itself would count python's.
measure() {
  local into=$1
  shift
  sync
  python3 - "$work/peak" "$@" >>"$into" <<'PY'
import os, subprocess, sys, time
peak = sys.argv[1]
start = time.perf_counter()
child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak] + sys.argv[2:], stdout=subprocess.DEVNULL)
_, status, usage = os.wait4(child.pid, 0)
wall = time.perf_counter() - start
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit("%s failed" % sys.argv[2])
print("%.4f %.4f %.4f %s" % (wall, usage.ru_utime, usage.ru_stime, open(peak).read().split()[-1]))
PY
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { awk -v c="$2" '{ print $c }' "$1" | median; }
peak() { awk 'BEGIN { m = 0 } { if ($4 > m) m = $4 } END { print m }' "$1"; }
# The per-round ratios of the wall times in two files, their median, and
# "median (lowest-highest)".
ratios() { paste -d' ' "$1" "$2" | awk '{ if ($5 > 0) printf "%.3f\n", $1 / $5 }'; }
ratio() {
  local m s
  m=$(ratios "$1" "$2" | median)
  s=$(ratios "$1" "$2" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }')
  printf '%.2f (%s)' "$m" "$s"
}

# make_corpus NAME DIR: the corpus' files below DIR; prints "files bytes".
make_corpus() {
  python3 - "$1" "$2" <<'EOF'
import os, random, sys
name, root = sys.argv[1], sys.argv[2]
count, low, high = {"mix": (2000, 200, 1 << 20), "small": (20000, 200, 16 << 10), "tiny": (100000, 100, 1 << 10)}[name]
rnd = random.Random("corpus-" + name)
words = [b"tavelmo", b"ecole", b"poste", b"reseau", b"eleve", b"classe", b"fichier", b"donnees",
         b"installation", b"serveur", b"\r\n", b"0123", b"config", b"=", b";", b"Modeles", b"bulletin"]
# A pool of text-like bytes; each compressible file is a slice of it.
pool = bytearray()
while len(pool) < 4 << 20:
    pool += rnd.choice(words) + b" "
pool = bytes(pool)
total = 0
for n in range(count):
    size = int(round(low * (high / low) ** rnd.random()))
    folder = os.path.join(root, "Groupe %02d" % (n // 2000), "Dossier %04d" % (n // 100))
    if n % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    incompressible = n % 4 == 3
    path = os.path.join(folder, ("Donnees %06d.bin" if incompressible else "Fichier %06d.txt") % n)
    with open(path, "wb") as f:
        if incompressible:
            f.write(rnd.randbytes(size))
        else:
            at = rnd.randrange(len(pool) - size)
            f.write(pool[at:at + size])
    total += size
print(count, total)
EOF
}

printf '%-6s %-7s %-6s %-13s %-26s %s\n' corpus files MB side "wall/user/sys s (median)" "peak KB"
summary=()
decoders=()
for corpus in "${sizes[@]}"; do
  src=$work/src
  rm -rf "$src"
  mkdir -p "$src/TVMDIR"
  read -r files bytes < <(make_corpus "$corpus" "$src/TVMDIR")
  mb=$(awk -v b="$bytes" 'BEGIN { printf "%.0f", b / 1e6 }')
  "$tvmpack" build "$work/corpus.dat" --tree "$src" >/dev/null
  (cd "$src" && zip -q -r "$work/corpus.zip" TVMDIR)
  [ "${DECODERS:-0}" = 0 ] || decoders+=("$corpus:" "$("$build/bin/raw_decoders" "$work/corpus.dat" "$runs")")

  # A new world kept aside; each expansion gets a fresh copy of it, with the
  # package linked in (the expansion only reads it).
  template=$work/template
  rm -rf "$template"
  "$tvmworld" init "$template" >/dev/null
  world=$work/world
  uout=$work/out-unzip bout=$work/out-bsdtar rout=$work/out-zlib lout=$work/out-libdeflate
  fresh_world() {
    rm -rf "$world"
    cp -a "$template" "$world"
    drive=$(find "$world/computers" -maxdepth 3 -type d -path '*/drives/C' | head -1)
    ln "$work/corpus.dat" "$drive/corpus.dat"
  }
  cat "$work/corpus.dat" "$work/corpus.zip" >/dev/null

  tvm() { fresh_world && TVM_WORLD=$world measure "$1" "$tvmpack" expand 'C:\corpus.dat' 'c:\tavelmo'; }
  unz() { rm -rf "$uout" && mkdir "$uout" && measure "$1" unzip -o -q "$work/corpus.zip" -d "$uout"; }
  bsd() { rm -rf "$bout" && mkdir "$bout" && measure "$1" bsdtar -xf "$work/corpus.zip" -C "$bout"; }
  raw() { rm -rf "$rout" && mkdir "$rout" && measure "$1" "$rawinflate" "$work/corpus.dat" "$rout"; }
  lib() { rm -rf "$lout" && mkdir "$lout" && measure "$1" "$rawlibdeflate" "$work/corpus.dat" "$lout"; }
  sides=(tvm unz bsd raw lib)
  for s in "${sides[@]}"; do : >"$work/$s"; done
  for round in $(seq -1 "$runs"); do
    for i in 0 1 2 3 4; do
      side=${sides[$(((round + 5 + i) % 5))]}
      into=$work/$side
      [ "$round" -gt 0 ] || into=$work/settling
      "$side" "$into"
    done
  done

  # Every side must have produced the source's files.
  diff -rq "$src/TVMDIR" "$drive/Tavelmo" >/dev/null || { echo "$corpus: expanded tree differs from the source" >&2; exit 1; }
  diff -rq "$src/TVMDIR" "$uout/TVMDIR" >/dev/null || { echo "$corpus: unzipped tree differs from the source" >&2; exit 1; }
  diff -rq "$src/TVMDIR" "$bout/TVMDIR" >/dev/null || { echo "$corpus: bsdtar tree differs from the source" >&2; exit 1; }
  diff -rq "$src/TVMDIR" "$rout" >/dev/null || { echo "$corpus: raw_inflate tree differs from the source" >&2; exit 1; }
  diff -rq "$src/TVMDIR" "$lout" >/dev/null || { echo "$corpus: raw_libdeflate tree differs from the source" >&2; exit 1; }

  declare -A names=([tvm]="tvmpack" [unz]="unzip -oq" [bsd]="bsdtar" [raw]="zlib floor" [lib]="libdeflate floor")
  for s in "${sides[@]}"; do
    printf '%-6s %-7s %-6s %-13s %-26s %s\n' "$corpus" "$files" "$mb" "${names[$s]}" \
      "$(col "$work/$s" 1)/$(col "$work/$s" 2)/$(col "$work/$s" 3)" "$(peak "$work/$s")"
  done
  per_file=$(awk -v w="$(col "$work/tvm" 1)" -v n="$files" 'BEGIN { printf "%.1f", 1e6 * w / n }')
  summary+=("$(printf '%-6s %-20s %-20s %-20s %-20s %s' "$corpus" "$(ratio "$work/tvm" "$work/unz")" \
    "$(ratio "$work/tvm" "$work/bsd")" "$(ratio "$work/tvm" "$work/raw")" "$(ratio "$work/tvm" "$work/lib")" "$per_file")")

  if [ "$corpus" = small ] && [ "${SYSCALLS:-1}" != 0 ]; then
    # strace -c -f: the summary table of one run; prints its total calls.
    traced() {
      local out=$1
      shift
      strace -c -f -o "$out" "$@" >/dev/null
      awk '$NF == "total" { print $4 }' "$out"
    }
    per() { awk -v c="$1" -v n="$files" 'BEGIN { printf "%.2f", c / n }'; }
    fresh_world
    rm -rf "$uout" "$bout" "$rout" "$lout" "$work/out-win"
    mkdir -p "$uout" "$bout" "$rout" "$lout" "$work/out-win"
    t=$(TVM_WORLD=$world traced "$work/strace-tvm" "$tvmpack" expand 'C:\corpus.dat' 'c:\tavelmo')
    u=$(traced "$work/strace-unz" unzip -o -q "$work/corpus.zip" -d "$uout")
    b=$(traced "$work/strace-bsd" bsdtar -xf "$work/corpus.zip" -C "$bout")
    r=$(traced "$work/strace-raw" "$rawinflate" "$work/corpus.dat" "$rout")
    w=$(traced "$work/strace-win" "$rawinflate" --windows "$work/win-stream.dat" "$work/corpus.dat" "$work/out-win")
    l=$(traced "$work/strace-lib" "$rawlibdeflate" "$work/corpus.dat" "$lout")
    echo
    echo "system calls per member, $corpus corpus ($files members; strace -c -f, whole process):"
    printf '  tvmpack %s   unzip -oq %s   bsdtar %s   zlib floor %s   zlib floor --windows %s   libdeflate floor %s\n' \
      "$(per "$t")" "$(per "$u")" "$(per "$b")" "$(per "$r")" "$(per "$w")" "$(per "$l")"
    # By kind, the kinds of at least 0.05 a member, in the expansion and in
    # the floor with the Windows entries.
    kinds() {
      awk -v n="$files" '$NF != "total" && $4 ~ /^[0-9]+$/ && $4 / n >= 0.05 { printf "%.2f %s\n", $4 / n, $NF }' "$1" |
        sort -gr | awk '{ printf "%s %s  ", $2, $1 }'
    }
    echo "  tvmpack by kind:              $(kinds "$work/strace-tvm")"
    echo "  zlib floor --windows by kind: $(kinds "$work/strace-win")"
  fi
  rm -rf "$src" "$world" "$template" "$uout" "$bout" "$rout" "$lout" "$work/out-win" "$work/corpus.dat" \
    "$work/corpus.zip" "$work/win-stream.dat"
done

echo
echo "tvmpack expand's wall time over each side's: median of the per-round ratios (lowest-highest), $runs rounds"
printf '%-6s %-20s %-20s %-20s %-20s %s\n' corpus "/ unzip -oq" "/ bsdtar" "/ zlib floor" "/ libdeflate floor" "tvmpack µs a file"
for line in "${summary[@]}"; do echo "$line"; done
if ((${#decoders[@]})); then
  echo
  echo "the whole-buffer decoder against zlib's stream on each corpus' members, ns a stream (bench/raw_decoders.cpp, $runs rounds)"
  for line in "${decoders[@]}"; do echo "$line"; done
fi
