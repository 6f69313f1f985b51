#!/usr/bin/env bash
# Shows the windowed sample front end at work: KelvoSample.exe runs under Wine on an X display,
# lists the updates of CATALOGUE that apply to the machine, installs them and shows the
# history. sample_window_probe.exe reads the window's controls through their texts and clicks
# its buttons; a screenshot is taken once the list is filled and once the installation ended.
#
#   sample_window.sh RUN_FOLDER CATALOGUE PRODUCT [SERVER]
#
# RUN_FOLDER holds KelvoLIB.dll, its KelvoLIB.ini (FilePassword, KeyContainer) and CATALOGUE
# (a path from RUN_FOLDER); KelvoSample.exe is copied there from the build. SERVER
# (https://host:port), when given, becomes the PatchServer of that KelvoLIB.ini: the sample
# downloads each entry's package from its zip path there. Firmware entries need the flash
# tool as "Varnik Update/FlashStep.exe" in RUN_FOLDER. The update history (log.xml) and the
# packages (Temp/) stay in RUN_FOLDER.
#
# Environment:
#   KELVO_SAMPLE_DISPLAY  the X display to show the window on; by default an Xvfb of its own
#                         on a free display, stopped at the end
#   KELVO_SAMPLE_INSTALL  the titles to install, as the list shows them, separated by "|"
#                         (default: every update offered)
#   KELVO_SAMPLE_SHOTS    the folder for the screenshots (default: RUN_FOLDER)
#   KELVO_BUILD           the Windows build folder (default: build/windows of this repository)
#
# Writes sample-list.txt and sample-installed.txt into RUN_FOLDER (the window's state, as
# sample_window_probe.cpp describes it) and sample-list.png and sample-installed.png into the
# shots folder. Exits 1 when the window does not fill its list, the installation does not end
# or an update fails, or no history entry is added; 2 on wrong usage. With no update to offer
# it takes the first screenshot only.
#
# Sourced (`source sample_window.sh`), it only defines the sample_* functions below, for
# tests that drive the window step by step.
set -euo pipefail

sample_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
sample_build=${KELVO_BUILD:-$sample_here/../../build/windows}
export WINEPREFIX=${WINEPREFIX:-$sample_build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=d;mshtml=d}
export LANG=C.UTF-8 LC_ALL=C.UTF-8
sample_probe_exe=$sample_build/tests/support/sample_window_probe.exe
sample_display=""
sample_xvfb_pid=""
sample_pid=""
sample_desktop=""
sample_run=""

# Wine's window captions draw their buttons with Marlett and its dialogs use Tahoma. Debian's
# Wine does not load them from its own fonts folder (fonts-wine), but from the prefix's Fonts.
sample_fonts() {
  local fonts=$WINEPREFIX/drive_c/windows/Fonts f
  mkdir -p "$fonts"
  for f in marlett.ttf tahoma.ttf tahomabd.ttf; do
    [ -f "$fonts/$f" ] || [ ! -f "/usr/share/wine/fonts/$f" ] || cp "/usr/share/wine/fonts/$f" "$fonts/"
  done
}

# An Xvfb on a free display, unless KELVO_SAMPLE_DISPLAY names one.
sample_start_display() {
  if [ -n "${KELVO_SAMPLE_DISPLAY:-}" ]; then
    sample_display=$KELVO_SAMPLE_DISPLAY
    return 0
  fi
  local number
  number=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number" </dev/null >/dev/null 2>&1 &
  sample_xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$number" ] && break
    sleep 0.1
  done
  sample_display=":$(head -n 1 "$number")"
  rm -f "$number"
  [ "$sample_display" != ":" ] || { echo "sample_window: Xvfb did not start" >&2; return 1; }
}

sample_stop_display() {
  [ -z "$sample_xvfb_pid" ] || { kill "$sample_xvfb_pid" 2>/dev/null || true; wait "$sample_xvfb_pid" 2>/dev/null || true; }
  sample_xvfb_pid=""
}

# Starts KelvoSample.exe CATALOGUE PRODUCT in RUN_FOLDER, on a Wine desktop of its own: the
# prefix's default desktop belongs to a server that may have started without a display.
#   sample_start RUN_FOLDER CATALOGUE PRODUCT
sample_start() {
  sample_run=$(cd "$1" && pwd)
  sample_desktop=KelvoSample-$$-$RANDOM
  cp "$sample_build/bin/KelvoSample.exe" "$sample_run/"
  sample_fonts
  (cd "$sample_run" && exec env DISPLAY="$sample_display" wine explorer "/desktop=$sample_desktop,1024x768" \
    KelvoSample.exe "$2" "$3" </dev/null >>"$sample_run/sample-window.log" 2>&1) &
  sample_pid=$!
}

# The probe on the sample's desktop: sample_probe COMMAND [ARGUMENT...] (lines without CR).
sample_probe() {
  (cd "$sample_run" && DISPLAY="$sample_display" wine "$sample_probe_exe" "$sample_desktop" "$@" </dev/null) |
    tr -d '\r'
  return "${PIPESTATUS[0]}"
}

# A PNG of the sample's window as the state file STATE places it: sample_shot STATE PNG.
sample_shot() {
  local left top width height
  read -r left top width height < <(sed -n 's/^window\t//p' "$1")
  sleep 1  # what the last answers changed is painted and on the display
  xwd -silent -display "$sample_display" -name "$sample_desktop - Wine desktop" | xwdtopnm 2>/dev/null |
    pamcut -left "$left" -top "$top" -width "$width" -height "$height" | pnmtopng >"$2" 2>/dev/null
}

# Closes the window and waits for the sample to end; one that does not is ended.
sample_stop() {
  [ -n "$sample_pid" ] || return 0
  if kill -0 "$sample_pid" 2>/dev/null; then
    local process
    process=$(sample_probe show 2>/dev/null | sed -n 's/^process\t//p' || true)
    sample_probe close 60 >/dev/null 2>&1 || true
    for _ in $(seq 1 300); do
      kill -0 "$sample_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$sample_pid" 2>/dev/null; then
      echo "sample_window: KelvoSample.exe did not end; it is stopped" >&2
      [ -z "$process" ] || wine taskkill /f /pid "$process" >/dev/null 2>&1 || true
    fi
  fi
  wait "$sample_pid" 2>/dev/null || true
  sample_pid=""
}

sample_rows() { grep -c "^$1"$'\t' "$2" || true; }

sample_window_main() {
  if [ $# -lt 3 ] || [ $# -gt 4 ]; then
    echo "usage: sample_window.sh RUN_FOLDER CATALOGUE PRODUCT [SERVER]" >&2
    return 2
  fi
  local run catalogue=$2 product=$3 server=${4:-} shots
  run=$(cd "$1" && pwd)
  shots=${KELVO_SAMPLE_SHOTS:-$run}
  mkdir -p "$shots"
  shots=$(cd "$shots" && pwd)
  if [ -n "$server" ]; then
    # The ini's own PatchServer line, or a new one in [Deployment].
    sed -i '/^PatchServer=/d' "$run/KelvoLIB.ini"
    sed -i "s|^\[Deployment\]\r\?$|&\nPatchServer=$server|" "$run/KelvoLIB.ini"
  fi
  local titles=()
  [ -z "${KELVO_SAMPLE_INSTALL:-}" ] || IFS='|' read -r -a titles <<<"$KELVO_SAMPLE_INSTALL"

  trap 'sample_stop; sample_stop_display' EXIT
  sample_start_display
  echo "sample_window: KelvoSample.exe $catalogue \"$product\" on display $sample_display"
  sample_start "$run" "$catalogue" "$product"

  local status=0
  sample_probe wait-idle 300 >"$run/sample-list.txt" || status=$?
  sed 's/^/  /' "$run/sample-list.txt"
  [ "$status" = 0 ] || { echo "sample_window: the window did not fill its list" >&2; return 1; }
  sample_shot "$run/sample-list.txt" "$shots/sample-list.png"
  echo "sample_window: $shots/sample-list.png"
  local offered before
  offered=$(sample_rows update "$run/sample-list.txt")
  before=$(sample_rows history "$run/sample-list.txt")
  if [ "$offered" = 0 ]; then
    echo "sample_window: no update applies to this machine; nothing to install"
    return 0
  fi

  echo "sample_window: Install ${titles[*]:-(every update offered)}"
  sample_probe install 1200 "${titles[@]}" >"$run/sample-installed.txt" || status=$?
  sed 's/^/  /' "$run/sample-installed.txt"
  sample_shot "$run/sample-installed.txt" "$shots/sample-installed.png"
  echo "sample_window: $shots/sample-installed.png"
  [ "$status" = 0 ] || { echo "sample_window: the installation did not end" >&2; return 1; }
  local chosen=${#titles[@]} line
  [ "$chosen" != 0 ] || chosen=$offered
  line=$(sed -n 's/^status\t//p' "$run/sample-installed.txt")
  if [ "$chosen" = 1 ]; then
    [[ "$line" == "1 update installed."* ]] || status=1
  else
    [[ "$line" == "$chosen updates installed."* ]] || status=1
  fi
  [ "$status" = 0 ] || echo "sample_window: not every update chosen was installed: $line" >&2
  if [ "$(sample_rows history "$run/sample-installed.txt")" -le "$before" ]; then
    echo "sample_window: the history shows no new entry" >&2
    status=1
  fi
  return "$status"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  sample_window_main "$@"
fi
