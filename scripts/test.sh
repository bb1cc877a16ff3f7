#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   0. the format check (scripts/format.sh --check against .clang-format),
#   1. the normal build's tests,
#   2. the end-to-end runs in a real window (tests/e2e/run.sh) and the Debian
#      package (scripts/package.sh),
#   3. the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer,
#   4. a one-minute libFuzzer run of the package expansion under ASan.
# --quick runs steps 0 and 1 only. Windows run headless (QT_QPA_PLATFORM=offscreen).
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
for a in "$@"; do
  case "$a" in
    --quick) quick=1 ;;
    *) echo "test.sh: unknown option $a" >&2; exit 2 ;;
  esac
done
export QT_QPA_PLATFORM=offscreen
passed=0; failed=0
# Runs ctest in a build folder and adds its counts to the totals.
run_ctest() {
  local log; log=$(mktemp)
  local rc=0
  ctest --test-dir "$1" --output-on-failure -j"$(nproc)" 2>&1 | tee "$log" || rc=$?
  local line; line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1 || true)
  rm -f "$log"
  if [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1])); passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  else
    failed=$((failed + 1))
  fi
  return $rc
}
summary() { echo "tests: $passed passed, $failed failed"; }
trap summary EXIT
export TZ=${TZ:-Europe/Paris}
bash scripts/deps.sh --tests

echo "== format"
if bash scripts/format.sh --check; then passed=$((passed + 1)); else failed=$((failed + 1)); exit 1; fi

echo "== build and test"
bash scripts/build.sh
run_ctest build

if ((quick)); then exit 0; fi

echo "== end to end: the installer driven in a real window, and the Debian package installed and started"
# Each run of tests/e2e/run.sh counts as one test, and so does scripts/package.sh.
run_e2e() {
  local log; log=$(mktemp)
  local rc=0
  bash tests/e2e/run.sh build 2>&1 | tee "$log" || rc=$?
  # Typed text goes through a real X server; under load a keystroke can go
  # astray, so a failed round is run once more before it counts.
  if ((rc)); then
    echo "e2e: one more round after a failure"
    rc=0
    bash tests/e2e/run.sh build 2>&1 | tee "$log" || rc=$?
  fi
  local line; line=$(grep -E '^e2e: [0-9]+ passed, [0-9]+ failed' "$log" | tail -1 || true)
  rm -f "$log"
  if [[ $line =~ ([0-9]+)\ passed,\ ([0-9]+)\ failed ]]; then
    passed=$((passed + BASH_REMATCH[1])); failed=$((failed + BASH_REMATCH[2]))
  else
    failed=$((failed + 1))
  fi
  if bash scripts/package.sh build; then passed=$((passed + 1)); else failed=$((failed + 1)); rc=1; fi
  return $rc
}
run_e2e

echo "== build and test with ASan + UBSan"
bash scripts/build.sh --sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest build-sanitize

echo "== fuzz the readers of outside data for a minute"
bash scripts/build.sh --fuzz
if bash fuzz/run.sh build-fuzz 60; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  exit 1
fi
