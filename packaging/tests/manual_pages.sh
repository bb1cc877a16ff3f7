#!/usr/bin/env bash
# The manual pages render with man -l without a warning of groff or man,
# each with its name, synopsis and, for the tools, every subcommand.
#   manual_pages.sh MANDIR
set -uo pipefail
dir=$1
command -v man >/dev/null || { echo "man is missing (Debian package man-db): bash scripts/deps.sh --tests" >&2; exit 1; }
failed=0
# page | words its text must hold
rows=(
  "installtvm|NAME SYNOPSIS ENVIRONMENT XDG_DATA_HOME TVM_WORLD Xvfb"
  "tvmworld|NAME SYNOPSIS COMMANDS init show journal reset serve --all --example EXAMPLES"
  "tvmpack|NAME SYNOPSIS COMMANDS build list expand --manifest --tree --level INSTALLDIR"
)
for row in "${rows[@]}"; do
  IFS='|' read -r page words <<<"$row"
  file=$dir/$page.1.gz
  [ -f "$file" ] || { echo "FAIL: $file missing" >&2; failed=1; continue; }
  text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$file" 2>"$dir/$page.warnings")
  if [ -s "$dir/$page.warnings" ]; then
    echo "FAIL: $page: warnings:" >&2
    cat "$dir/$page.warnings" >&2
    failed=1
  fi
  rm -f "$dir/$page.warnings"
  for w in $words; do
    grep -qF -- "$w" <<<"$text" || { echo "FAIL: $page does not say $w" >&2; failed=1; }
  done
done
exit $failed
