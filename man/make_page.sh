#!/usr/bin/env bash
# Writes the manual page of a tool made of subcommands from its template and
# its own --help: the template's "@SYNOPSIS@" line becomes one synopsis line
# a subcommand, its "@COMMANDS@" line each subcommand's description and
# options, "@VERSION@" the tool's --version. The page is written gzipped, as
# Debian installs manual pages.
#   make_page.sh TOOL TEMPLATE OUT.gz
set -euo pipefail
tool=$1; template=$2; out=$3
name=$(basename "$tool")

# Help text as roff: backslashes escaped, no line taken for a request.
roff() { sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/" -e 's/-/\\-/g'; }
# The subcommands: the lines of the "Subcommands:" section, their first word.
commands=$("$tool" --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { on = 0 }')
[ -n "$commands" ] || { echo "make_page.sh: $name --help lists no subcommand" >&2; exit 1; }

synopsis() {
  for c in $commands; do
    # "Usage: tvmpack list [OPTIONS] PACKAGE" -> .B tvmpack list / [OPTIONS] PACKAGE
    "$tool" "$c" --help | sed -n 's/^Usage: //p' | head -n 1 | roff |
      sed -e "s/^\\([^ ]*\\) \\([^ ]*\\) *\\(.*\\)/.B \\1 \\2\\n\\3\\n.br/"
  done
}
sections() {
  for c in $commands; do
    local help; help=$("$tool" "$c" --help)
    echo ".SS $c"
    # The first line says what it does; the rest (usage, positionals,
    # options) is kept as the tool prints it.
    head -n 1 <<<"$help" | roff
    echo ".PP"
    echo ".nf"
    tail -n +2 <<<"$help" | sed -e '/^Usage:/d' -e '/^$/d' | roff
    echo ".fi"
  done
}
version=$("$tool" --version | head -n 1)

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
while IFS= read -r line; do
  case "$line" in
    @SYNOPSIS@) synopsis ;;
    @COMMANDS@) sections ;;
    *) printf '%s\n' "${line//@VERSION@/$version}" ;;
  esac
done <"$template" >"$tmp"
mkdir -p "$(dirname "$out")"
gzip -9n <"$tmp" >"$out"
