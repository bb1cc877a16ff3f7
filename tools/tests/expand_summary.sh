#!/usr/bin/env bash
# What tvmpack expand tells on standard error, and its exit status, by where
# the members go: a share of a computer switched off (network.ini "on = no")
# or of one without that share, a drive the computer lacks, folders in the
# way of the files, a full drive, a path too long, a share that works, and
# an installation folder the package's macros do not use.
#   expand_summary.sh BINDIR
set -uo pipefail
bin=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bin/tvmworld" init "$tmp/w" --example trouble >/dev/null || { echo "tvmworld init failed" >&2; exit 1; }
mkdir -p "$tmp/tree/INSTALLDIR/sub" "$tmp/tree/TVMDIR"
echo a >"$tmp/tree/INSTALLDIR/a.txt"
echo b >"$tmp/tree/INSTALLDIR/sub/b.txt"
"$bin/tvmpack" build "$tmp/w/computers/POSTE1/drives/C/inst.dat" --tree "$tmp/tree" >/dev/null || exit 1
echo c >"$tmp/tree/TVMDIR/c.txt"
"$bin/tvmpack" build "$tmp/w/computers/POSTE1/drives/C/mixed.dat" --tree "$tmp/tree" >/dev/null || exit 1
# Folders where the members' files would go, and a destination longer than
# a Windows path.
mkdir -p "$tmp/w/computers/POSTE1/drives/C/taken/a.txt" "$tmp/w/computers/POSTE1/drives/C/taken/sub/b.txt"
long='c:\'$(printf 'd%.0s' $(seq 250))
failed=0

# package | installation folder | exit code | the last line of standard error | a file that must be there after
rows=(
  'C:\inst.dat|\\POSTE3\C\tavelmo|1|tvmpack: 0 members written, 2 skipped (2 destination unreachable)|'
  'C:\inst.dat|\\POSTE4\C\tavelmo|1|tvmpack: 0 members written, 2 skipped (2 destination unreachable)|'
  'C:\inst.dat|Q:\tavelmo|1|tvmpack: 0 members written, 2 skipped (2 destination unreachable)|'
  'C:\inst.dat|c:\taken|1|tvmpack: 0 members written, 2 skipped (2 refused)|'
  'C:\inst.dat|\\POSTE5\C\tavelmo|1|tvmpack: 0 members written, 2 skipped (2 refused)|'
  "C:\\inst.dat|$long|1|tvmpack: 0 members written, 2 skipped (2 too long)|"
  'C:\inst.dat|\\POSTE2\C\tavelmo|0|tvmpack: 2 members written, 0 skipped|computers/POSTE2/drives/C/tavelmo/sub/b.txt'
  'C:\mixed.dat|\\POSTE3\C\tavelmo|0|tvmpack: 1 member written, 2 skipped (2 destination unreachable)|computers/POSTE1/drives/C/Tavelmo/c.txt'
  'C:\mixed.dat|c:\mine|0|tvmpack: 3 members written, 0 skipped|computers/POSTE1/drives/C/mine/a.txt'
)
for row in "${rows[@]}"; do
  IFS='|' read -r package dir want last file <<<"$row"
  TVM_WORLD=$tmp/w "$bin/tvmpack" expand "$package" "$dir" >"$tmp/out" 2>"$tmp/err"
  rc=$?
  problem=""
  if [ "$rc" != "$want" ]; then problem="exit $rc, not $want"
  elif [ "$(tail -n 1 "$tmp/err")" != "$last" ]; then problem="last line of stderr is not: $last"
  elif [ -s "$tmp/out" ]; then problem="stdout is not empty"
  elif [ -n "$file" ] && [ ! -f "$tmp/w/$file" ]; then problem="$file not written"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL: expand $package $dir: $problem" >&2
    sed 's/^/  err: /' "$tmp/err" >&2
    failed=1
  fi
done

# The member under <TVMDIR> went where the registry says, and that is said.
TVM_WORLD=$tmp/w "$bin/tvmpack" expand 'C:\mixed.dat' 'c:\mine' 2>"$tmp/err" >/dev/null
if ! grep -Eq '^tvmpack: 1 of 3 members go outside c:\\mine: the package.s macros decide .*<TVMDIR> is C:\\Tavelmo' "$tmp/err"; then
  echo "FAIL: no line saying the macros decide where members go" >&2
  sed 's/^/  err: /' "$tmp/err" >&2
  failed=1
fi

# list: a heading, then one line a member.
"$bin/tvmpack" list "$tmp/w/computers/POSTE1/drives/C/inst.dat" >"$tmp/out" || failed=1
if [ "$(head -n 1 "$tmp/out")" != $'PATH\tPACKED\tDATE\tATTRIBUTES' ] || [ "$(wc -l <"$tmp/out")" != 4 ]; then
  echo "FAIL: tvmpack list has no heading line, or not one line a member" >&2
  cat "$tmp/out" >&2
  failed=1
fi
exit $failed
