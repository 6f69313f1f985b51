#!/usr/bin/env bash
# Builds the Windows preset and runs every benchmark under Wine, in the build's private
# prefix. Benchmarks measure and print; their figures are for people, nothing here fails on
# them. A benchmark is added with kelvo_benchmark() in bench/CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" >/dev/null

source scripts/wine-prefix.sh
kelvo_start_wine

status=0
# Lines of the form "summary | figure | ours | reference | ratio | goal | met" are gathered from
# every benchmark and shown again as one table at the end.
summary="$(mktemp)"
trap 'rm -f "$summary"; kelvo_stop_wine' EXIT
while read -r name; do
  [ -n "$name" ] || continue
  # The download benchmark needs its server and curl beside it: it runs last, from its script.
  [ "$name" = download_bench ] && continue
  echo "== $name"
  wine "build/windows/bin/$name.exe" | tee -a "$summary" || { echo "$name: did not run to its end"; status=1; }
done <build/windows/benchmarks.txt
kelvo_stop_wine
echo "== download_bench"
bash scripts/bench-download.sh "${KELVO_BENCH_DOWNLOAD_MIB:-256}" 1 | tee -a "$summary" ||
  { echo "download_bench: did not run to its end"; status=1; }
if grep -q '^summary |' "$summary"; then
  echo "== summary"
  grep '^summary |' "$summary" | sed 's/^summary | //' | awk '!seen[$0]++'
fi
exit "$status"
