# Sourced by the scripts that run the Windows build: the build's private Wine prefix, made
# when missing, and one persistent server for the script's length, stopped when it exits.
#   root=<repository>; source scripts/wine-prefix.sh; kelvo_start_wine
export WINEPREFIX="$root/build/windows/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=d;mshtml=d"
export LANG=C.UTF-8 LC_ALL=C.UTF-8

kelvo_stop_wine() { wineserver -k >/dev/null 2>&1 || true; }

kelvo_start_wine() {
  trap kelvo_stop_wine EXIT
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== creating the Wine prefix"
    # A first start can fail while Wine sets itself up; a second attempt on the same prefix
    # completes it.
    local log="$root/build/windows/wineboot.log"
    wineboot -i >"$log" 2>&1 ||
      { kelvo_stop_wine; wineboot -i >>"$log" 2>&1; } ||
      { cat "$log"; return 1; }
    # wineboot's server stays a few seconds to write the registry; a persistent one can
    # only start once it has gone.
    wineserver -w
  fi
  # One server for the whole run keeps every program's start-up short. Its service processes
  # are started here, away from the output pipes of a test harness, which they would
  # otherwise hold open. A server that already runs in this prefix serves as well.
  wineserver -p >/dev/null 2>&1 </dev/null || true
  wine cmd.exe /c exit >/dev/null 2>&1 </dev/null || true
}
