#!/usr/bin/env bash
# The network pre-installation over SMB against its floor: a program that
# connects once to each computer's server and writes the same small files
# (bench/smb_floor.cpp), per computer, on generated worlds of 10, 50 and 255
# computers.
#
#   bash bench/smb_floor_bench.sh [BUILD_DIR] [COMPUTERS...]     (BENCH_RUNS=3 rounds; as root, as smbd serves)
#
# The pre-installation side is the disabled
# SmbBench.DISABLED_NetworkPreinstallationOverSmb of deploy_tests (a new
# world and new servers each run; one computer in ten switched off, every
# one ticked; its figure is the whole pre-installation over SMB divided by
# the computers). The floor side gets a world of the same computers
# ("tvmworld init"), its servers started once ("tvmworld serve --detach", on
# 127.0.0.1, stopped on the way out whatever happens), and at each run
# writes what the pre-installation writes on each served computer: the list
# of computers listOrdi.dat on every one, then clavy.sys on every one but the
# running computer (the pre-installation does not copy it onto itself), then
# an empty closeServer.dat on every one, the running computer included (the
# pre-installation copies its closeServer.ask there through its own share).
# The files of the previous run are removed first, but for the running
# computer's listOrdi.dat and closeServer.dat, which the pre-installation
# has written there locally before it writes them through the share. After
# one round that is not counted, the two sides alternate, the one that goes
# first changing from round to round. Prints for each size the medians per computer of both sides, the
# median of the per-round ratios and their lowest and highest, and, from one
# size to the next, the cost of each added computer on each side (the
# pre-installation's fixed part, its expansion and registry, drops out).
# Not a test: nothing is asserted about time. Needs smbd (Debian's samba).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
bench_args 3 "10 50 255" "$@"
command -v smbd >/dev/null || bench_need samba

bench_build "$build" deploy_tests tvmworld smb_floor
tests=$(realpath "$build/bin/deploy_tests")
tvmworld=$(realpath "$build/bin/tvmworld")
floor=$(realpath "$build/bin/smb_floor")

work=$(mktemp -d)
served=()
cleanup() {
  local w
  for w in "${served[@]}"; do "$tvmworld" serve --stop "$w" >/dev/null 2>&1 || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# What the pre-installation copies from the running computer to the others.
printf '[TAVELMO]\r\nC:\\TAVELMO\r\n\r\n[PARTAGE]\r\nC:\\TAVELMO\r\nC:\\TAVELMO\r\n' >"$work/clavy.sys"
: >"$work/closeServer.dat"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
field() { tr ' ' '\n' | awk -F= -v k="$1" '$1 == k { print $2 }'; }

printf '%-9s %-24s %-24s %-22s %s\n' computers "preinstall ms/computer" "floor ms/computer" "ratio (low-high)" "floor servers start s"
declare -A pre_s floor_s
for n in "${sizes[@]}"; do
  world=$work/world-$n
  {
    for ((i = 1; i <= n; i++)); do
      name=$(printf 'POSTE%03d' "$i")
      if ((i != 1 && i % 10 == 0)); then echo "computer $name:off"; else echo "computer $name"; fi
    done
  } >"$work/plan-$n.cfg"
  "$tvmworld" init "$world" --config "$work/plan-$n.cfg" --empty-medium >/dev/null
  served+=("$world")
  start=$(date +%s%N)
  "$tvmworld" serve "$world" --detach --base-port $((20000 + ($$ % 70) * 280)) >/dev/null
  serve_s=$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.2f", ns / 1e9 }')

  : >"$work/pre-$n" && : >"$work/floor-$n"
  for round in $(seq 0 "$runs"); do
    for i in 0 1; do
      if (((round + i) % 2 == 0)); then
        line=$(BENCH_COMPUTERS=$n "$tests" --gtest_also_run_disabled_tests \
          --gtest_filter=SmbBench.DISABLED_NetworkPreinstallationOverSmb 2>/dev/null | grep '^BENCH ')
        [ "$round" -gt 0 ] && echo "$line" | field smb_s >>"$work/pre-$n"
      else
        for c in "$world"/computers/*/drives/C; do
          if [ "$c" = "$world/computers/POSTE001/drives/C" ]; then rm -f "$c/clavy.sys"; else rm -f "$c"/{listOrdi.dat,clavy.sys,closeServer.dat}; fi
        done
        line=$("$floor" "$world" POSTE001 "$work/clavy.sys" "+$work/closeServer.dat")
        [ "$round" -gt 0 ] && echo "$line" | field seconds >>"$work/floor-$n"
      fi
    done
  done
  # The floor wrote everything it should have.
  if [ ! -f "$world/computers/POSTE002/drives/C/clavy.sys" ] || [ ! -f "$world/computers/POSTE001/drives/C/listOrdi.dat" ] ||
    [ ! -f "$world/computers/POSTE001/drives/C/closeServer.dat" ] || [ -f "$world/computers/POSTE001/drives/C/clavy.sys" ]; then
    echo "the floor's files are missing" >&2
    exit 1
  fi
  "$tvmworld" serve --stop "$world" >/dev/null

  pre_s[$n]=$(median <"$work/pre-$n")
  floor_s[$n]=$(median <"$work/floor-$n")
  ratios=$(paste -d' ' "$work/pre-$n" "$work/floor-$n" | awk '{ printf "%.3f\n", $1 / $2 }')
  printf '%-9s %-24s %-24s %-22s %s\n' "$n" "$(awk -v s="${pre_s[$n]}" -v n="$n" 'BEGIN { printf "%.1f", 1000 * s / n }')" \
    "$(awk -v s="${floor_s[$n]}" -v n="$n" 'BEGIN { printf "%.1f", 1000 * s / n }')" \
    "$(printf '%.2f (%s)' "$(median <<<"$ratios")" "$(sort -g <<<"$ratios" | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }')")" \
    "$serve_s"
  rm -rf "$world"
done

if ((${#sizes[@]} > 1)); then
  echo
  printf '%-13s %-28s %-28s %s\n' computers "preinstall ms/added computer" "floor ms/added computer" ratio
  for ((k = 1; k < ${#sizes[@]}; k++)); do
    a=${sizes[$((k - 1))]} b=${sizes[$k]}
    awk -v a="$a" -v b="$b" -v pa="${pre_s[$a]}" -v pb="${pre_s[$b]}" -v fa="${floor_s[$a]}" -v fb="${floor_s[$b]}" \
      'BEGIN { p = 1000 * (pb - pa) / (b - a); f = 1000 * (fb - fa) / (b - a);
               printf "%-13s %-28.1f %-28.1f %.2f\n", a " -> " b, p, f, (f > 0 ? p / f : 0) }'
  done
fi
