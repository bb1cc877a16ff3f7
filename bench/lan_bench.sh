#!/usr/bin/env bash
# A world's LAN (tvmworld lan) at N computers in two workgroups, every one
# switched on and with a remark, the network browsed (discover = browse):
# the time "lan up" takes until every browse list is complete, the memory
# of its processes (proportional set size, all of nmbd's and smbd's), "net
# view" inside the first computer's host, one file written by name to each
# computer, and "lan down". Then, at the same sizes (LanBench of lan_tests),
# the network analysis (the neighbourhood walk) and the pre-installation
# over the folders and inside the LAN, one computer in ten not answering:
# all answering; those cut once their names were resolved (the name cache
# sends each attempt to an address that does not answer); those switched
# off with an empty name cache (each attempt asks by broadcast).
#
#   bash bench/lan_bench.sh [BUILD_DIR] [COMPUTERS...]   (as root; default 20 50)
#   LAN_SOAK=1 bash bench/lan_bench.sh build             (adds 255)
#
# 255 computers take several minutes more (opt-in: give 255 or set
# LAN_SOAK). The same pre-installation over "tvmworld serve" is
# bench/smb_bench.sh's. Not a test: nothing is asserted about time.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
bench_args 1 "20 50" "$@"
[ -z "${LAN_SOAK:-}" ] || [[ " ${sizes[*]} " == *" 255 "* ]] || sizes+=(255)
bench_need bc
[ "$(id -u)" -eq 0 ] || { echo "lan_bench: needs root (network namespaces, Samba's daemons)" >&2; exit 1; }
bench_build "$build" tvmworld tvmcommand lan_tests
tvmworld=$PWD/$build/bin/tvmworld
tvmcommand=$PWD/$build/bin/tvmcommand
scratch=$(mktemp -d /tmp/lan-bench-XXXXXX)
world=""
cleanup() {
  [ -z "$world" ] || "$tvmworld" lan down "$world" >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

now() { date +%s.%N; }
since() { echo "$(now) - $1" | bc; }

printf '%-10s %8s %10s %12s %10s %12s %8s\n' computers up_s MiB MiB/computer netview_s writes_s down_s
for n in "${sizes[@]}"; do
  world=$scratch/w$n
  config=$scratch/w$n.cfg
  : >"$config"
  for i in $(seq 1 "$n"); do echo "computer P$i" >>"$config"; done
  for i in $(seq 2 2 "$n"); do echo "workgroup P$i:ADMIN" >>"$config"; done
  for i in $(seq 1 "$n"); do echo "remark P$i:Poste $i" >>"$config"; done
  "$tvmworld" init "$world" --config "$config" >/dev/null
  sed -i 's/^workgroups = .*/&\ndiscover = browse/' "$world/network.ini"
  t=$(now)
  "$tvmworld" lan up "$world" --wait 300 >/dev/null
  up=$(since "$t")
  kib=0
  for ns in $(ip netns list | awk '{print $1}'); do
    # The LAN's namespaces: those whose processes use this world's state.
    for p in $(ip netns pids "$ns" 2>/dev/null); do
      grep -qa -- "$world/lan/" "/proc/$p/cmdline" 2>/dev/null || continue
      v=$(awk '/^Pss:/{print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
      kib=$((kib + ${v:-0}))
    done
  done
  t=$(now)
  "$tvmworld" lan exec "$world" -- "$tvmcommand" --world "$world" --computer P1 --net-view-create 'C:\liste.dat'
  netview=$(since "$t")
  t=$(now)
  for i in $(seq 1 "$n"); do
    "$tvmworld" lan exec "$world" -- "$tvmcommand" --world "$world" --computer P1 --net-view-create "\\\\P$i\\C\\v.txt"
  done
  writes=$(since "$t")
  t=$(now)
  "$tvmworld" lan down "$world" >/dev/null
  down=$(since "$t")
  world=""
  printf '%-10s %8.1f %10.0f %12.1f %10.2f %12.2f %8.1f\n' "$n" "$up" "$(echo "$kib / 1024" | bc -l)" \
    "$(echo "$kib / 1024 / $n" | bc -l)" "$netview" "$writes" "$down"
done

echo "analysis and pre-installation, over the folders and inside the LAN (names, walk_s, pre_s, boxes):"
BENCH_COMPUTERS="${sizes[*]}" "$PWD/$build/bin/lan_tests" --gtest_also_run_disabled_tests \
  --gtest_filter='LanBench.*' | sed -n 's/^BENCH //p; /^  /p'
