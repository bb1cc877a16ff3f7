#!/usr/bin/env bash
# What installtvm says on standard error when it cannot start: no display
# named, or one that cannot be reached, in one line with exit 1 (no abort);
# a world that cannot be opened, before its box shows.
#   installer_start.sh BINDIR
set -uo pipefail
bin=$(realpath "$1")
tmp=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
failed=0
line='installtvm: no display: set DISPLAY or run under Xvfb'

# label | environment given to installtvm (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset first)
rows=(
  "no display|"
  "no display, xcb asked|QT_QPA_PLATFORM=xcb"
  "a display nothing serves|DISPLAY=$tmp/no-such-display QT_QPA_PLATFORM=xcb"
)
for row in "${rows[@]}"; do
  IFS='|' read -r label envs <<<"$row"
  read -r -a vars <<<"$envs"
  (cd "$tmp" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$tmp/home" TVM_WORLD="$tmp/w" \
     "${vars[@]}" "$bin/installtvm" >"$tmp/out" 2>"$tmp/err" </dev/null)
  rc=$?
  if [ "$rc" != 1 ] || [ "$(cat "$tmp/err")" != "$line" ] || [ -s "$tmp/out" ]; then
    echo "FAIL: $label: exit $rc (not 1), stderr not the one line" >&2
    sed 's/^/  err: /' "$tmp/err" >&2
    failed=1
  fi
  [ -e "$tmp/w" ] && { echo "FAIL: $label: a world was made without a display" >&2; failed=1; }
done

# A world that cannot be made: said on standard error, then shown in a box
# (which waits; the program is stopped once the line is there).
printf x >"$tmp/file"
(cd "$tmp" && exec env QT_QPA_PLATFORM=offscreen HOME="$tmp/home" TVM_WORLD="$tmp/file/w" \
   "$bin/installtvm" >"$tmp/out" 2>"$tmp/err" </dev/null) &
pid=$!
for _ in $(seq 600); do
  grep -q '^installtvm: cannot open the world ' "$tmp/err" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "^installtvm: cannot open the world $tmp/file/w: " "$tmp/err"; then
  echo "FAIL: an unusable world is not told on standard error" >&2
  sed 's/^/  err: /' "$tmp/err" >&2
  failed=1
fi
exit $failed
