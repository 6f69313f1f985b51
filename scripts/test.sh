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

source scripts/wine-prefix.sh
kelvo_start_wine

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
