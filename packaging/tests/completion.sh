#!/usr/bin/env bash
# The bash completion of tvmworld and tvmpack offers the subcommands, then
# each one's options, against the built tools.
#   completion.sh BINDIR COMPLETION-FILE
set -uo pipefail
bin=$1; script=$2
failed=0

# the words typed (the last one is being completed) | words the offer must hold | words it must not
rows=(
  "tvmpack ||build list expand|--help"
  "tvmpack l||list|build expand"
  "tvmpack --||--help --version|build"
  "tvmpack build --||--level --manifest --tree --help|list"
  "tvmpack expand --||--help|--level"
  "tvmworld ||init show journal reset serve|--help"
  "tvmworld j||journal|init"
  "tvmworld journal --||--all --help|init"
  "tvmworld serve --||--help|journal"
)
for row in "${rows[@]}"; do
  IFS='|' read -r typed _ want unwanted <<<"$row"
  read -r -a words <<<"$typed"
  [[ $typed == *" " ]] && words+=("")
  offer=$(PATH="$bin:$PATH" bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _tvm_tool
    printf "%s\n" "${COMPREPLY[@]}"' completion "$script" "${words[@]}")
  for w in $want; do
    grep -qx -- "$w" <<<"$offer" || { echo "FAIL: '$typed' does not offer $w (offers: $(echo $offer))" >&2; failed=1; }
  done
  for w in $unwanted; do
    ! grep -qx -- "$w" <<<"$offer" || { echo "FAIL: '$typed' offers $w" >&2; failed=1; }
  done
done
# Registered for both commands.
complete=$(bash -c 'source "$1"; complete -p tvmworld tvmpack' completion "$script")
[ "$(grep -c -- '-F _tvm_tool' <<<"$complete")" = 2 ] || { echo "FAIL: not registered for tvmworld and tvmpack" >&2; failed=1; }
exit $failed
