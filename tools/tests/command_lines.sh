#!/usr/bin/env bash
# The command-line conventions of tvmpack and tvmcommand, one row a case:
# --help and --version on standard output with exit 0; an unknown command
# or option, or a missing argument, in one line on standard error with exit
# 2; nothing in French.
#   command_lines.sh BINDIR
set -uo pipefail
bin=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

# tool | arguments | exit code | the stream that has text (out, err) | a pattern it holds
rows=(
  "tvmpack|--help|0|out|^Usage: tvmpack"
  "tvmpack|-h|0|out|build +Make a package"
  "tvmpack|list --help|0|out|^Usage: tvmpack list"
  "tvmpack|expand --help|0|out|INSTALLDIR"
  "tvmpack|--version|0|out|^tvmpack [0-9]+\\.[0-9]+"
  "tvmpack||2|err|^tvmpack: A subcommand is required"
  "tvmpack|bogus|2|err|^tvmpack: unknown command 'bogus'"
  "tvmpack|--bogus|2|err|^tvmpack: unknown option '--bogus'"
  "tvmpack|list --bogus x.dat|2|err|^tvmpack: unknown option '--bogus'"
  "tvmpack|list|2|err|^tvmpack: PACKAGE is required"
  "tvmpack|expand D:\\data.dat|2|err|INSTALLDIR is required"
  "tvmpack|build out.dat|2|err|--manifest,--tree"
  "tvmpack|build out.dat --tree a --manifest b|2|err|--manifest,--tree"
  "tvmpack|build out.dat --tree a --level 12|2|err|--level"
  "tvmpack|build out.dat --tree a --level x|2|err|--level"
  "tvmpack|list $tmp/none.dat|1|err|^tvmpack: $tmp/none.dat: "
  "tvmpack|list $tmp/bad.dat|1|err|^tvmpack: header is not a number \\('r' at offset 1 is not a digit\\)"
  "tvmpack|list $tmp/empty.dat|1|err|^tvmpack: header missing"
  "tvmpack|list $tmp/unended.dat|1|err|^tvmpack: header is not ended by \"x\""
  "tvmpack|list $tmp/large.dat|1|err|^tvmpack: header is larger than a 32-bit number"
  "tvmcommand|--help|0|out|^Usage: tvmcommand"
  "tvmcommand|--version|0|out|^tvmcommand [0-9]+\\.[0-9]+"
  "tvmcommand|--bogus|2|err|^tvmcommand: unknown option '--bogus'"
  "tvmcommand|bogus|2|err|^tvmcommand: "
  "tvmcommand||2|err|^tvmcommand: --world is required"
  "tvmcommand|--world $tmp --computer POSTE1|2|err|--net-view-append,--net-view-create"
  "tvmcommand|--world $tmp --computer POSTE1 --net-view-append a --net-view-create b|2|err|--net-view-append,--net-view-create"
  "tvmcommand|--world $tmp --computer .. --net-view-create x|1|err|^tvmcommand: invalid computer name"
)
printf '2rx' >"$tmp/bad.dat"
: >"$tmp/empty.dat"
printf '12' >"$tmp/unended.dat"
printf '99999999999x' >"$tmp/large.dat"

for row in "${rows[@]}"; do
  IFS='|' read -r tool args want stream pattern <<<"$row"
  read -r -a argv <<<"$args"
  "$bin/$tool" "${argv[@]}" >"$tmp/out" 2>"$tmp/err"
  rc=$?
  other=err; [ "$stream" = err ] && other=out
  lines=$(wc -l <"$tmp/$stream")
  problem=""
  if [ "$rc" != "$want" ]; then problem="exit $rc, not $want"
  elif ! grep -Eq -- "$pattern" "$tmp/$stream"; then problem="no line matching /$pattern/ on std$stream"
  elif [ -s "$tmp/$other" ]; then problem="std$other is not empty"
  elif [ "$want" != 0 ] && [ "$lines" != 1 ]; then problem="$lines lines on stderr, not one"
  elif grep -Eqi "n'est pas|impossible|erreur" "$tmp/out" "$tmp/err"; then problem="French text"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL: $tool $args: $problem" >&2
    sed 's/^/  out: /' "$tmp/out" >&2
    sed 's/^/  err: /' "$tmp/err" >&2
    failed=1
  fi
done
exit $failed
