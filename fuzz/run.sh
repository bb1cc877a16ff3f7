#!/usr/bin/env bash
# Fuzzes the package expansion: bash fuzz/run.sh BUILD_DIR SECONDS
# BUILD_DIR is a build configured with TVM_FUZZ=ON (scripts/build.sh --fuzz).
# Exits non-zero when the fuzzer finds a crash; the input is kept as
# BUILD_DIR/fuzz-crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-60}
fuzzer=$build/bin/package_fuzzer
[ -x "$fuzzer" ] || { echo "fuzz/run.sh: $fuzzer not built (scripts/build.sh --fuzz)" >&2; exit 2; }

corpus=$(mktemp -d)
trap 'rm -rf "$corpus" "$corpus.tree"' EXIT
cp fuzz/seeds/* "$corpus"/

# Fresh seeds from the package tool when it is built: a small tree with
# macros, an empty file and a member just over one copy block.
if [ -x "$build/bin/tvmpack" ]; then
  tree=$corpus.tree
  mkdir -p "$tree/TVMDIR/bin" "$tree/INSTALLDIR/doc" "$tree/WINDIR/Menu Démarrer"
  printf 'Bonjour\r\n' > "$tree/INSTALLDIR/doc/lisez-moi.txt"
  : > "$tree/TVMDIR/bin/vide.dat"
  head -c 2100 /dev/urandom > "$tree/TVMDIR/bin/bruit.bin"
  printf '[Tavelmo]\r\n' > "$tree/WINDIR/Menu Démarrer/t.ln0"
  "$build/bin/tvmpack" build "$corpus/tree.dat" --tree "$tree" --level 9 >/dev/null
  rm -rf "$tree"
fi

# Structured seeds (see fuzz/package_fuzzer.cpp): a catalogue whose path
# field is 16 MiB + 1 of "A" (just beyond the catalogue cap), and a member of 2 MiB.
printf 'TVMSA\x18A\x00\x01\xffB\x02\x00\xff' > "$corpus/structured-bomb"
{ printf 'TVMS'; for c in '<' I N S T A L L D I R '>' '\' b i g; do printf '%s\x00' "$c"; done
  printf '\x01\xffz\x15\x00\xff'; } > "$corpus/structured-large-member"

ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
  "$fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build/fuzz-" "$corpus"
