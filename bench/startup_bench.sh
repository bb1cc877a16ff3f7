#!/usr/bin/env bash
# Start-up of installtvm against a minimal Qt Widgets program showing one
# window of the same size (bench/minimal_qt.cpp), side by side under Xvfb.
#
#   bash bench/startup_bench.sh [BUILD_DIR]        RUNS=7 (runs of each, alternating)
#
# Each run is timed by bench/window_watch.c from just before the exec: until
# the first window is mapped, until it shows painted pixels ("on screen"),
# and the CPU time the program used. installtvm runs on a world made once by
# "tvmworld init" (TVM_WORLD), so making the world is not counted. One
# unrecorded run of each comes first (file caches). Prints every run, then
# the medians and installtvm's ratio to the minimal program. Not a test: it
# prints figures. Needs Xvfb and the xcb headers (libxcb1-dev).
#
# With INSTR=1, also the instructions each program's main thread runs until
# its window is mapped and until its first image goes to the window (and
# those of all its threads until then), counted by callgrind (valgrind):
# figures that other work on the machine does not move, unlike the times.
# A small preloaded library ends the program at that point. Takes some 30 s
# more. The same figures for the text floor (bench/text_floor.cpp: the
# minimal window with the information window's texts in view drawn straight
# onto it in the installer's fonts, no controls or style) tell what the text
# alone costs; "floor ratio" is its ratio to the minimal program. CG_DIR=DIR
# keeps the callgrind files there (cg.PROGRAM.POINT-NN, PROGRAM minimal,
# installtvm or floor, one a thread, 01 the main one), to see where the
# instructions go:
#   callgrind_annotate --inclusive=yes DIR/cg.installtvm.paint-01
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=${1:-build}
runs=${RUNS:-7}
cg_dir=${CG_DIR:+$(realpath -m "$CG_DIR")}

. bench/common.sh
bench_build "$build" installtvm tvmworld
installtvm=$(realpath "$build/bin/installtvm")
tvmworld=$(realpath "$build/bin/tvmworld")
command -v Xvfb >/dev/null || { echo "startup_bench: Xvfb missing (bash scripts/deps.sh --tests)" >&2; exit 1; }

work=$(mktemp -d)
xvfb=""
cleanup() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# The minimal program and the watcher, built with the project's compiler
# flags of an optimised build.
mkdir -p "$work/src"
cat >"$work/src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(startup_bench LANGUAGES C CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(minimal_qt "$repo/bench/minimal_qt.cpp")
target_link_libraries(minimal_qt PRIVATE Qt6::Widgets)
add_executable(window_watch "$repo/bench/window_watch.c")
target_link_libraries(window_watch PRIVATE xcb)
add_library(stop_at SHARED stop_at.c)
set(FORM_UI "$repo/auxwin/information_window.ui")
include(form_texts.cmake)
add_executable(text_floor "$repo/bench/text_floor.cpp" "$repo/ui/fonts_colours.cpp" "$repo/ui/font_preload.cpp")
target_include_directories(text_floor PRIVATE "$repo" "\${CMAKE_BINARY_DIR}")
target_link_libraries(text_floor PRIVATE Qt6::Widgets)
CMAKE
# The texts of the information window's form, in its order, for the text
# floor (bench/text_floor.cpp): form_texts.h.
cat >"$work/src/form_texts.cmake" <<'TEXTS'
file(READ "${FORM_UI}" form)
# A list would cut the texts at their semicolons.
string(REPLACE ";" "@SEMICOLON@" form "${form}")
string(REGEX MATCHALL "<string notr=\"true\">[^<]*</string>" found "${form}")
set(body "")
foreach(s IN LISTS found)
  string(REGEX REPLACE "^<string notr=\"true\">(.*)</string>$" "\\1" s "${s}")
  string(REPLACE "&lt@SEMICOLON@" "<" s "${s}")
  string(REPLACE "&gt@SEMICOLON@" ">" s "${s}")
  string(REPLACE "&quot@SEMICOLON@" "\"" s "${s}")
  string(REPLACE "&apos@SEMICOLON@" "'" s "${s}")
  string(REPLACE "&amp@SEMICOLON@" "&" s "${s}")
  string(REPLACE "@SEMICOLON@" ";" s "${s}")
  string(APPEND body "    R\"tvm(${s})tvm\",\n")
endforeach()
file(WRITE "${CMAKE_BINARY_DIR}/form_texts.h" "inline const char* const kFormTexts[] = {\n${body}};\n")
TEXTS
# For INSTR=1: ends the program when it asks for its first window to be
# mapped (STOP_AT=map) or sends its first image to a window (STOP_AT=paint).
cat >"$work/src/stop_at.c" <<'STOP'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
typedef struct { unsigned int sequence; } cookie_t;
static int at_map(void) { const char* s = getenv("STOP_AT"); return s && strcmp(s, "map") == 0; }
cookie_t xcb_map_window(void* c, uint32_t w) {
    if (at_map()) _exit(0);
    cookie_t (*next)(void*, uint32_t) = (cookie_t(*)(void*, uint32_t))dlsym(RTLD_NEXT, "xcb_map_window");
    return next(c, w);
}
cookie_t xcb_shm_put_image(void) { _exit(0); }
cookie_t xcb_put_image(void) { _exit(0); }
cookie_t xcb_copy_area(void) { _exit(0); }
STOP
cmake -S "$work/src" -B "$work/bin" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/bin" -j"$(nproc)" >/dev/null
minimal=$work/bin/minimal_qt
watch=$work/bin/window_watch

"$tvmworld" init "$work/world" >/dev/null

# A black root window (-br): the watcher tells a painted window by its pixels.
Xvfb -displayfd 3 -screen 0 1024x768x24 -br -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "startup_bench: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 TVM_WORLD=$work/world XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$work/runtime"
cd "$work"

one() { "$watch" "$1" 2>>"$work/programs.log"; }
one "$minimal" >/dev/null
one "$installtvm" >/dev/null

printf '%-12s %8s %8s %8s\n' "run" "mapped s" "shown s" "cpu s"
: >"$work/minimal.txt"
: >"$work/installtvm.txt"
for i in $(seq "$runs"); do
  for p in minimal installtvm; do
    if [ "$p" = minimal ]; then r=$(one "$minimal"); else r=$(one "$installtvm"); fi
    echo "$r" >>"$work/$p.txt"
    read -r m s c <<<"$r"
    printf '%-12s %8s %8s %8s\n' "$p $i" "$m" "$s" "$c"
  done
done

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { awk -v k="$2" '{ print $k }' "$work/$1.txt" | median; }
echo
printf '%-12s %8s %8s %8s\n' "median" "mapped s" "shown s" "cpu s"
for p in minimal installtvm; do
  printf '%-12s %8.3f %8.3f %8.3f\n' "$p" "$(col "$p" 1)" "$(col "$p" 2)" "$(col "$p" 3)"
done
awk -v a="$(col installtvm 1)" -v b="$(col minimal 1)" -v c="$(col installtvm 2)" -v d="$(col minimal 2)" \
  -v e="$(col installtvm 3)" -v f="$(col minimal 3)" \
  'BEGIN { printf "%-12s %7.2fx %7.2fx %7.2fx\n", "ratio", a / b, c / d, e / f }'

[ "${INSTR:-0}" = 1 ] || exit 0
bench_need valgrind
# Runs a program under callgrind until the point; prints the instructions
# of its main thread (callgrind's first thread) and of all its threads.
instr() {
  local out=$work/cg.$1.$2
  STOP_AT=$2 LD_PRELOAD=$work/bin/libstop_at.so valgrind --tool=callgrind --separate-threads=yes \
    --callgrind-out-file="$out" "$3" >/dev/null 2>&1 || true
  if [ -n "$cg_dir" ]; then mkdir -p "$cg_dir" && cp "$out"-* "$cg_dir"/; fi
  echo "$(awk '/^summary:/ { print $2 }' "$out-01") $(cat "$out"-* | awk '/^summary:/ { t += $2 } END { print t }')"
}
echo
printf '%-12s %12s %12s %12s\n' "instructions" "to mapped" "to shown" "all threads"
declare -A n
for p in minimal installtvm floor; do
  case $p in minimal) prog=$minimal ;; installtvm) prog=$installtvm ;; floor) prog=$work/bin/text_floor ;; esac
  read -r n[$p.map] _ <<<"$(instr "$p" map "$prog")"
  read -r n[$p.paint] n[$p.all] <<<"$(instr "$p" paint "$prog")"
  awk -v p="$p" -v a="${n[$p.map]}" -v b="${n[$p.paint]}" -v c="${n[$p.all]}" \
    'BEGIN { printf "%-12s %11.1fM %11.1fM %11.1fM\n", (p == "floor" ? "text floor" : p), a / 1e6, b / 1e6, c / 1e6 }'
done
awk -v a="${n[installtvm.map]}" -v b="${n[minimal.map]}" -v c="${n[installtvm.paint]}" -v d="${n[minimal.paint]}" \
  -v e="${n[installtvm.all]}" -v f="${n[minimal.all]}" \
  'BEGIN { printf "%-12s %11.2fx %11.2fx %11.2fx\n", "ratio", a / b, c / d, e / f }'
awk -v a="${n[floor.map]}" -v b="${n[minimal.map]}" -v c="${n[floor.paint]}" -v d="${n[minimal.paint]}" \
  -v e="${n[floor.all]}" -v f="${n[minimal.all]}" \
  'BEGIN { printf "%-12s %11.2fx %11.2fx %11.2fx\n", "floor ratio", a / b, c / d, e / f }'
