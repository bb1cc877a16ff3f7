#!/usr/bin/env bash
# End-to-end runs of installtvm in a real window: a virtual X server with a
# small window manager, the program driven with xdotool as a person would
# (clicks at the controls, typed text with accented letters, keys on the
# message boxes), then the resulting world checked: files byte for byte
# against the installer's own expansion, registry, journal.
#
#   tests/e2e/run.sh [BUILD_DIR] [--no-network] [--no-lan]
#
# BUILD_DIR (default build/) must hold bin/installtvm, tvmworld, tvmpack,
# tvmcommand and tvmshot. Screenshots of every step go to BUILD_DIR/e2e/.
# Runs: single-workstation installations from the CD-ROM, from a floppy and on
# Windows 2000, and a network installation (analysis, server choice,
# pre-installation, "Installation en réseau"), which --no-network leaves out;
# then the same network installation with the world on a LAN of its own
# (docs/lan.md: the installer in POSTE1's network namespace, the network
# found by browsing, the others reached by name over SMB), compared with the
# folder run's world; --no-lan leaves it out, and without root, network
# namespaces or Samba's daemons it is skipped with one line saying why.
# Ends with "e2e: N passed, N failed"; exits non-zero when a run failed.
set -uo pipefail
cd "$(dirname "$0")/../.."
build=build
network=1
lan=1
for a in "$@"; do
  case "$a" in
    --no-network) network=0 ;;
    --no-lan) lan=0 ;;
    -*) echo "run.sh: unknown option $a" >&2; exit 2 ;;
    *) build=$a ;;
  esac
done
bin=$(cd "$build/bin" 2>/dev/null && pwd) || { echo "e2e: no $build/bin (build first)" >&2; exit 1; }
for t in installtvm tvmworld tvmpack tvmcommand tvmshot; do
  [ -x "$bin/$t" ] || { echo "e2e: $bin/$t missing (build first)" >&2; exit 1; }
done
for t in Xvfb matchbox-window-manager xdotool xmodmap iconv; do
  command -v "$t" >/dev/null || { echo "e2e: $t missing (bash scripts/deps.sh --tests)" >&2; exit 1; }
done
out=$(mkdir -p "$build/e2e" && cd "$build/e2e" && pwd)
rm -rf "${out:?}"/*
export LC_ALL=C.UTF-8
unset TVM_WORLD

pids=()
lanWorld=""  # a world whose LAN is up: taken down on the way out
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null
  [ -n "$lanWorld" ] && "$bin/tvmworld" lan down "$lanWorld" >/dev/null 2>&1
}
trap cleanup EXIT

# The X server picks a free display and names it on fd 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$out/display" 2>"$out/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.1; done
[ -s "$out/display" ] || { echo "e2e: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$out/display")"
matchbox-window-manager -use_titlebar no 2>"$out/wm.log" &
pids+=($!)
export QT_QPA_PLATFORM=xcb
# Unused key codes for the accented letters, lower and upper case.
code=200
for pair in "eacute Eacute" "egrave Egrave" "ecircumflex Ecircumflex" "agrave Agrave" "ccedilla Ccedilla" \
            "ocircumflex Ocircumflex" "icircumflex Icircumflex" "ugrave Ugrave"; do
  xmodmap -e "keycode $code = $pair" || { echo "e2e: xmodmap failed" >&2; exit 1; }
  code=$((code + 1))
done

passed=0; failed=0
scenario=""; app=""

# Numbered from the files already there: shots are also taken in subshells.
shot() {
  local n; n=$(find "$out" -maxdepth 1 -name "$scenario-[0-9]*.png" | wc -l)
  "$bin/tvmshot" "$out/$(printf '%s-%02d-%s.png' "$scenario" "$((n + 1))" "$1")" 2>/dev/null
}
fail() { echo "e2e $scenario: $*" >&2; shot failure; return 1; }

# The first visible window whose title matches, waiting up to 30 s; not `except`.
window() {
  local pattern=$1 except=${2:-} w
  for _ in $(seq 300); do
    for w in $(xdotool search --onlyvisible --name "$pattern" 2>/dev/null); do
      [ "$w" != "$except" ] && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  return 1
}
gone() { for _ in $(seq 300); do xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0; sleep 0.1; done; return 1; }
# A click at a control, in the window's own coordinates (the layouts are fixed).
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.3; }
# Typed as on a French keyboard: the accented letters get keys of their own
# once (see below), so that xdotool never remaps a key while Qt reads it.
# Capital accented letters are typed with Shift held by hand: xdotool's own
# Shift for them is not always seen.
typeText() {
  local text=$1 i c k run=""
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case "$c" in
      É) k=eacute ;; È) k=egrave ;; Ê) k=ecircumflex ;; À) k=agrave ;; Ç) k=ccedilla ;; Ô) k=ocircumflex ;;
      Î) k=icircumflex ;; Ù) k=ugrave ;;
      *) run+=$c; continue ;;
    esac
    [ -n "$run" ] && xdotool type --delay 15 "$run"
    run=""
    xdotool keydown Shift_L; sleep 0.05; xdotool key "$k"; sleep 0.05; xdotool keyup Shift_L
  done
  [ -n "$run" ] && xdotool type --delay 15 "$run"
  sleep 0.2
}
field() { click "$1" "$2" "$3"; xdotool key ctrl+a BackSpace; typeText "$4"; }

start() {
  (cd "$out" && exec "$bin/installtvm" >"$out/$scenario-installtvm.log" 2>&1) &
  app=$!
  pids+=("$app")
}
ended() { for _ in $(seq 300); do kill -0 "$app" 2>/dev/null || return 0; sleep 0.1; done; return 1; }

# host path of a Windows path on a computer of world $1: host W POSTE1 'C:\Tavelmo\bin'
host() {
  local p=${3#?:\\} d=${3:0:1}
  echo "$1/computers/$2/drives/${d^^}/${p//\\//}"
}
registryText() { iconv -f CP1252 -t UTF-8 "$1/computers/$2/registry.reg"; }

# The expansion of the same medium by the installer's own engine, in a
# world of its own: what an installation must leave, byte for byte.
reference() {
  local ref=$out/$scenario-reference
  "$bin/tvmworld" init "$ref" "$@" >/dev/null || return 1
  local medium; medium=$(sed -n 's/^medium = //p' "$ref/world.ini")
  # Its summary lines go to a log of their own, not amid the runs' verdicts.
  local log=$out/$scenario-reference.log
  TVM_WORLD=$ref "$bin/tvmpack" expand "${medium}data.dat" 'c:\tavelmo' >/dev/null 2>>"$log" || return 1
  TVM_WORLD=$ref "$bin/tvmpack" expand "${medium}data1.dat" 'c:\tavelmo' >/dev/null 2>>"$log" || return 1
  echo "$ref"
}

# Information window, site form (typed with accents, checked, confirmed), mode choice.
throughSiteForm() {
  local w f
  w=$(window '^Tavelmo informations$') || { fail "no information window"; return 1; }
  shot information
  click "$w" 268 430                                  # Continuer
  f=$(window "^Programme d'installation de Tavelmo$") || { fail "no installer window"; return 1; }
  field "$f" 112 138 "École Jules Ferry"              # ENom
  field "$f" 332 138 "12 rue de l'Église"             # EAdresse
  field "$f" 112 178 "Besançon"                       # EVille
  field "$f" 260 178 "25000"                          # ECode
  field "$f" 376 178 "0250001AB"                      # ERNE
  field "$f" 56 218 "0381000000"                      # Ephone
  field "$f" 324 218 "secretariat@ecole-besancon.fr"  # EEmail
  shot site-form
  click "$f" 228 256                                  # Enregistrer
  window '^Avertissement$' >/dev/null || { fail "no confirmation"; return 1; }
  shot confirmation
  xdotool key alt+o; sleep 0.5                        # &Oui
  gone '^Avertissement$' || { fail "the confirmation stayed"; return 1; }
  shot mode-choice
  echo "$f"
}

# The database-driver window ("Information", 536 x 202): Continuer.
pastDriverWindow() {
  local d; d=$(window '^Information$') || { fail "no database-driver window"; return 1; }
  shot driver-window
  click "$d" 260 176
  echo "$d"
}

checkSuite() {  # world, reference
  local c r
  c=$(host "$1" POSTE1 'C:\Tavelmo')
  r=$(host "$2" POSTE1 'C:\Tavelmo')
  diff -r "$r" "$c" >"$out/$scenario-diff.txt" || { fail "C:\\Tavelmo differs from the expansion (see $scenario-diff.txt)"; return 1; }
  for p in 'C:\Program Files\Tavelmo' 'C:\WINDOWS\SYSTEM\TVMNET.DLL' 'C:\WINDOWS\FONTS\TAVELMO.TTF' 'C:\TVM.SYS'; do
    diff -r "$(host "$2" POSTE1 "$p")" "$(host "$1" POSTE1 "$p")" >/dev/null || { fail "$p differs"; return 1; }
  done
  cmp -s "$(host "$1" POSTE1 'C:\tvminst.dat')" "$(host "$2" POSTE1 'C:\Tavelmo\tvminst.dat')" \
    || { fail "c:\\tvminst.dat is not the suite's data file"; return 1; }
  local reg; reg=$(registryText "$1" POSTE1)
  for v in '"Company"="École Jules Ferry"' "\"Adress\"=\"12 rue de l'Église\"" '"City"="Besançon"' \
           '"RNE"="0250001AB"' '"VersionNumber"="1.0.0.1"'; do
    grep -qF "$v" <<<"$reg" || { fail "registry lacks $v: $(grep -F "${v%%=*}" <<<"$reg" | tail -1)"; return 1; }
  done
}

singleWorkstation() {
  scenario=mono
  local W=$out/mono-world ref f
  "$bin/tvmworld" init "$W" >/dev/null || { fail "tvmworld init"; return 1; }
  ref=$(reference) || { fail "reference expansion"; return 1; }
  TVM_WORLD=$W start
  f=$(throughSiteForm) || return 1
  click "$f" 536 88                                   # Installation monoposte
  local d; d=$(pastDriverWindow) || return 1
  window '^Information$' "$d" >/dev/null || { fail "no end message"; return 1; }
  shot installation-finished
  xdotool key Return
  ended || { fail "the installer did not end after \"Installation terminée.\""; return 1; }

  # The suite as expanded, less the server program a workstation does not keep.
  mv "$(host "$ref" POSTE1 'C:\Tavelmo\bin\tvmserver.exe')" "$out/mono-tvmserver.exe"
  checkSuite "$W" "$ref" || return 1
  local menu; menu=$(host "$W" POSTE1 'C:\WINDOWS\Menu Démarrer\Programmes\Tavelmo')
  for s in "Tavelmo" "Désinstallation TVM" "Utilitaire d'installation" "Utilitaire fichiers"; do
    [ -f "$menu/$s.lnk" ] && [ ! -e "$menu/$s.ln0" ] || { fail "shortcut $s not turned on"; return 1; }
  done
  [ ! -e "$menu/TVMServeur.ln0" ] && [ ! -e "$menu/TVMServeur.lnk" ] || { fail "TVMServeur kept"; return 1; }
  local reg; reg=$(registryText "$W" POSTE1)
  grep -qF '"DisplayName"="Tavelmo Réseau"' <<<"$reg" || { fail "no uninstall entry"; return 1; }
  grep -qF '"MonoPoste"="True"' <<<"$reg" || { fail "MonoPoste not recorded"; return 1; }
  local journal; journal=$("$bin/tvmworld" journal "$W")
  for line in 'REGSET SOFTWARE\Tavelmo\Company=École Jules Ferry' 'DELETE C:\Tavelmo\bin\tvmserver.exe' \
              'MOVE C:\WINDOWS\Menu Démarrer\Programmes\Tavelmo\Tavelmo.ln0'; do
    grep -qiF "$line" <<<"$journal" || { fail "journal lacks '$line'"; return 1; }
  done
}

# Started from a floppy: the prompt for disk 1 on the way.
singleWorkstationFromFloppy() {
  scenario=floppy
  local W=$out/floppy-world f
  "$bin/tvmworld" init "$W" --example floppy >/dev/null || { fail "tvmworld init"; return 1; }
  TVM_WORLD=$W start
  f=$(throughSiteForm) || return 1
  click "$f" 536 88
  local d; d=$(pastDriverWindow) || return 1
  window '^Avertissement$' >/dev/null || { fail "no floppy prompt"; return 1; }
  shot floppy-prompt
  xdotool key alt+o
  window '^Information$' "$d" >/dev/null || { fail "no end message"; return 1; }
  shot installation-finished
  xdotool key Return
  ended || { fail "the installer did not end"; return 1; }
  [ -f "$(host "$W" POSTE1 'C:\Tavelmo\bin\TVM.EXE')" ] || { fail "nothing expanded from A:"; return 1; }
}

# An NT-family Windows: the "not compatible" warning, and the program ends
# once the pre-installation has finished.
singleWorkstationOnNt() {
  scenario=nt
  local W=$out/nt-world f
  "$bin/tvmworld" init "$W" --example nt >/dev/null || { fail "tvmworld init"; return 1; }
  TVM_WORLD=$W start
  f=$(throughSiteForm) || return 1
  click "$f" 536 88
  local d; d=$(pastDriverWindow) || return 1
  window '^Avertissement$' >/dev/null || { fail "no \"not compatible\" warning"; return 1; }
  shot not-compatible
  xdotool key Return
  # Whatever else the run shows is acknowledged; the program must end.
  for _ in $(seq 30); do
    kill -0 "$app" 2>/dev/null || break
    if xdotool search --onlyvisible --name '^(Information|Avertissement)$' >/dev/null 2>&1; then
      shot acknowledged; xdotool key Return
    fi
    sleep 1
  done
  ended || { fail "the installer did not end on Windows 2000"; return 1; }
}

# From the site form to the installer's end in network mode: the analysis
# (over the folders, or the master's list on a LAN), the first computer as
# the server, the pre-installation, the network installation.
throughNetworkInstallation() {  # form window
  local f=$1
  click "$f" 536 40                                   # Installation en réseau
  pastDriverWindow >/dev/null || return 1
  gone '^Information$' || { fail "the database-driver window stayed"; return 1; }
  click "$f" 536 40                                   # Analyse
  sleep 5                                             # TimerAnalyse polls every 2 s
  shot computer-list
  click "$f" 76 194; xdotool key Home Return          # ComboBox1: the first computer is the server
  shot server-chosen
  click "$f" 536 88                                   # pré-Installation
  sleep 3
  shot pre-installation-done
  click "$f" 536 144                                  # Installation en réseau
  ended || { fail "the installer did not end after the network installation"; return 1; }
}

networkInstallation() {
  scenario=network
  local W=$out/network-world ref f
  "$bin/tvmworld" init "$W" >/dev/null || { fail "tvmworld init"; return 1; }
  ref=$(reference) || { fail "reference expansion"; return 1; }
  TVM_WORLD=$W start
  f=$(throughSiteForm) || return 1
  throughNetworkInstallation "$f" || return 1
  checkSuite "$W" "$ref" || return 1
  for c in POSTE1 POSTE2 POSTE3; do
    local bat; bat=$(host "$W" $c 'C:\WINDOWS\Menu Démarrer\Programmes\Démarrage\INITTVM.BAT')
    grep -q 'TVMSERVER.EXE' "$bat" 2>/dev/null || { fail "no network INITTVM.BAT on $c"; return 1; }
    [ -f "$(host "$W" $c 'C:\clavy.sys')" ] || { fail "no c:\\clavy.sys on $c"; return 1; }
    [ -f "$(host "$W" $c 'C:\listOrdi.dat')" ] || { fail "no c:\\listOrdi.dat on $c"; return 1; }
  done
  "$bin/tvmworld" journal "$W" | grep -qiF 'EXEC c:\Tavelmo\bin\TVMINST.EXE' \
    || { fail "the suite's network installer was not started"; return 1; }
}

# Why this machine cannot run a world's LAN, or nothing: as tvmworld lan up
# checks it (root, ip, nmbd, smbd, network namespaces).
lanMissing() {
  [ "$(id -u)" = 0 ] || { echo "the LAN needs root"; return; }
  local t
  for t in ip nmbd smbd; do
    PATH=$PATH:/usr/sbin:/sbin command -v "$t" >/dev/null || { echo "$t missing (bash scripts/deps.sh --tests)"; return; }
  done
  unshare --net true 2>/dev/null || echo "no network namespaces here"
}

# What two worlds' computers hold, for comparing runs: each entry's path,
# kind and host mode, and the time of a file older than the runs (a DOS
# time the installation set); then every file's bytes (diff -r) and the
# journals with their time stamps and the world's folder masked. (The LAN
# test binary, lan_tests, also compares DOS attributes and short names.)
worldListing() {  # world, epoch of the runs' start
  (cd "$1/computers" && find . -mindepth 1 -printf '%P %y %m\n' | sort
   find . -type f ! -newermt "@$2" ! -name journal.log -printf '%P %T@\n' | sort)
}
maskedJournal() { sed -E "s/^.{19}/YYYY-MM-DD HH:MM:SS/; s#$2#WORLD#g" "$1"; }
sameWorld() {  # folder run's world, LAN run's world, epoch
  worldListing "$1" "$3" >"$out/$scenario-folders.txt"
  worldListing "$2" "$3" >"$out/$scenario-lan.txt"
  diff "$out/$scenario-folders.txt" "$out/$scenario-lan.txt" >"$out/$scenario-diff.txt" \
    || { fail "the entries differ from the folder run (see $scenario-diff.txt)"; return 1; }
  diff -r --exclude=journal.log "$1/computers" "$2/computers" >"$out/$scenario-diff.txt" \
    || { fail "files differ from the folder run (see $scenario-diff.txt)"; return 1; }
  local c
  for c in "$1"/computers/*/; do
    c=$(basename "$c")
    [ -f "$1/computers/$c/journal.log" ] || continue
    diff <(maskedJournal "$1/computers/$c/journal.log" "$1") <(maskedJournal "$2/computers/$c/journal.log" "$2") \
      >"$out/$scenario-diff.txt" || { fail "the journal of $c differs (see $scenario-diff.txt)"; return 1; }
  done
}

# The network installation of networkInstallation, with the world on a LAN
# of its own: the installer runs in POSTE1's host (tvmworld lan exec; the X
# server's socket file is reached from there), finds the computers by
# browsing the master and reaches their shares by name over SMB. The world
# it leaves must be the folder run's.
lanNetworkInstallation() {
  scenario=lan
  local W=$out/lan-world f
  "$bin/tvmworld" init "$W" >/dev/null || { fail "tvmworld init"; return 1; }
  sed -i 's/^workgroups = .*/&\ndiscover = browse/' "$W/network.ini"
  lanWorld=$W
  # What a killed run may have left under the same path (its namespaces are
  # named after the path): down is safe with no LAN.
  "$bin/tvmworld" lan down "$W" >/dev/null 2>&1
  "$bin/tvmworld" lan up "$W" >"$out/lan-up.log" 2>&1 || { fail "lan up: $(tail -1 "$out/lan-up.log")"; return 1; }
  (cd "$out" && exec "$bin/tvmworld" lan exec "$W" -- "$bin/installtvm" >"$out/$scenario-installtvm.log" 2>&1) &
  app=$!
  pids+=("$app")
  f=$(throughSiteForm) || return 1
  throughNetworkInstallation "$f" || return 1
  "$bin/tvmworld" lan down "$W" >/dev/null 2>&1 || { fail "lan down"; return 1; }
  lanWorld=""
  sameWorld "$out/network-world" "$W" "$runsStart" || return 1
}

run() {
  if "$1"; then
    passed=$((passed + 1)); echo "e2e $scenario: passed"
  else
    failed=$((failed + 1)); echo "e2e $scenario: FAILED (screenshots in $out)"
  fi
  [ -n "$app" ] && kill "$app" 2>/dev/null; app=""
}

runsStart=$(date +%s)
run singleWorkstation
run singleWorkstationFromFloppy
run singleWorkstationOnNt
((network)) && run networkInstallation
if ((network && lan)); then
  why=$(lanMissing)
  if [ -n "$why" ]; then
    echo "e2e lan: skipped: $why"
  else
    run lanNetworkInstallation
  fi
fi
echo "e2e: $passed passed, $failed failed"
((failed == 0))
