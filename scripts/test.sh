#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the normal build's tests,
#   2. the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer,
#   3. a one-minute libFuzzer run of the package expansion under ASan.
# --quick runs step 1 only. Windows run headless (QT_QPA_PLATFORM=offscreen).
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
export TZ=${TZ:-Europe/Paris}
bash scripts/deps.sh

echo "== build and test"
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"

if ((quick)); then exit 0; fi

echo "== build and test with ASan + UBSan"
bash scripts/build.sh --sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"

echo "== fuzz the package expansion for a minute"
bash scripts/build.sh --fuzz
bash fuzz/run.sh build-fuzz 60
