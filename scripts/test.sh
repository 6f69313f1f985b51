#!/usr/bin/env bash
# The one test command: prepares a fresh Debian 12 machine (packages, dependency sources),
# builds the native core and the Windows build, creates a private Wine prefix, runs the native
# suite under the sanitizers, the Windows suite under Wine and every fuzz target briefly, and
# stops every process it started. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

FUZZ_SECONDS="${KELVO_FUZZ_SECONDS:-10}"
JOBS="$(nproc)"

bash scripts/setup.sh

echo "== native build (ASan, UBSan, libFuzzer)"
cmake --preset native >/dev/null
cmake --build --preset native -j "$JOBS"

echo "== Windows build (mingw-w64 i686, win32 threads)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$JOBS"

export WINEPREFIX="$root/build/windows/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=d;mshtml=d"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== creating the Wine prefix"
  wineboot -i >/dev/null 2>&1
  # wineboot leaves its server running for a moment; the persistent one below must start afresh.
  wineserver -w
fi
# One server for the whole run keeps every program's start-up short. Its service processes
# are started here, away from ctest's output pipes, which they would otherwise hold open.
wineserver -p >/dev/null 2>&1 </dev/null
wine cmd.exe /c exit >/dev/null 2>&1 </dev/null || true

status=0
echo "== native suite"
ctest --preset native || status=1

echo "== Windows suite under Wine"
ctest --preset windows || status=1

echo "== fuzz targets, ${FUZZ_SECONDS}s each"
fuzz_failed=0
fuzz_passed=0
for target in build/native/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  work="build/native/fuzz-run/$name"
  rm -rf "$work" && mkdir -p "$work/corpus"
  [ -d "tests/fuzz/corpus/$name" ] && cp -r "tests/fuzz/corpus/$name/." "$work/corpus/"
  if "$target" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 -artifact_prefix="$work/" "$work/corpus" \
      >"$work/log" 2>&1; then
    fuzz_passed=$((fuzz_passed + 1))
    echo "fuzz $name: $(grep -Eo '#[0-9]+' "$work/log" | tail -1 | tr -d '#') runs, no fault"
  else
    fuzz_failed=$((fuzz_failed + 1))
    echo "fuzz $name: FAILED"
    tail -40 "$work/log"
  fi
done
echo "fuzz: $fuzz_passed passed, $fuzz_failed failed"
[ "$fuzz_failed" = 0 ] || status=1

exit "$status"
