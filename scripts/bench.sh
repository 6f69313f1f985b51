#!/usr/bin/env bash
# The one benchmark command: builds the Windows preset and runs every benchmark under Wine, in
# the build's private prefix, the download benchmark last against nginx
# (scripts/bench-download.sh). Each benchmark prints its own detailed figures and its rows
# (bench/bench_row.h); the rows of all of them make one table at the end: figure, ours,
# reference, ratio, goal, and whether it is met. Benchmarks measure and print: nothing here
# fails on a figure, only on a benchmark that does not run to its end. A benchmark is added with
# kelvo_benchmark() in bench/CMakeLists.txt.
#   KELVO_BENCH_SKIP_LITERAL=1   leaves out the filter's literal algorithm (a minute or two)
#   KELVO_BENCH_DOWNLOAD_MIB=N   the size of the download benchmark's file (256)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS

bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" >/dev/null

source scripts/wine-prefix.sh
kelvo_start_wine

status=0
output="$(mktemp)"
trap 'rm -f "$output"; kelvo_stop_wine' EXIT

# A benchmark that does not run to its end gets a row that says so.
did_not_finish() {
  echo "$1: did not run to its end"
  printf 'bench-row\t%s\t-\t-\t-\t-\tFAILED\n' "$1 (did not run to its end)" >>"$output"
  status=1
}

while read -r name; do
  [ -n "$name" ] || continue
  # The download benchmark needs its server and curl beside it: it runs last, from its script.
  [ "$name" = download_bench ] && continue
  echo "== $name"
  wine "build/windows/bin/$name.exe" </dev/null | tr -d '\r' | tee -a "$output" || did_not_finish "$name"
done <build/windows/benchmarks.txt
kelvo_stop_wine
echo "== download_bench"
bash scripts/bench-download.sh "${KELVO_BENCH_DOWNLOAD_MIB:-256}" 3 | tee -a "$output" ||
  did_not_finish download_bench

echo
echo "== every benchmark's figures ($(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s in all)"
# Columns as wide as their widest text; a goal not met, or a benchmark that failed, is marked
# "<<" at the end of its row so that it stands out.
awk -F'\t' '
  $1 == "bench-row" {
    n++
    for (c = 2; c <= 7; c++) { cell[n, c] = $c; if (length($c) > width[c]) width[c] = length($c) }
  }
  END {
    split("figure ours reference ratio goal met", head, " ")
    for (c = 2; c <= 7; c++) if (length(head[c - 1]) > width[c]) width[c] = length(head[c - 1])
    line = ""
    for (c = 2; c <= 7; c++) line = line sprintf(c == 2 ? "%-*s" : "  %*s", width[c], head[c - 1])
    print line
    for (r = 1; r <= n; r++) {
      line = ""
      for (c = 2; c <= 7; c++) line = line sprintf(c == 2 ? "%-*s" : "  %*s", width[c], cell[r, c])
      if (cell[r, 7] == "NOT MET" || cell[r, 7] == "FAILED") line = line "  <<"
      print line
      count[cell[r, 7]]++
    }
    printf "%d figures: %d met, %d not met, %d reported, %d failed\n", n, count["met"], count["NOT MET"],
      count["reported"], count["FAILED"]
  }' "$output"
exit "$status"
