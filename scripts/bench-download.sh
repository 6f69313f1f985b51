#!/usr/bin/env bash
# Download benchmark against Debian's nginx on loopback (TLS from a test CA made for the run and
# trusted in the build's Wine prefix), in one run:
#   - DownloadFile next to a bare WinINet read loop with the same flags, 64 KiB reads and file
#     writes (bench/download_bench.cpp, runs alternating; goal: at least 0.9 of it);
#   - DownloadFile next to curl on the same file (reported: Wine's TLS sets the ceiling here);
#   - the calling thread's CPU share while DownloadFile waits, next to that of a thread that
#     only waits for the bare loop's worker (reported: under Wine the waiting thread accrues
#     CPU time of its own while a download runs beside it);
#   - a resume of a half file: the bytes nginx sent (headers included, from its access log)
#     over the bytes missing (goal: at most 1.01).
# It ends with the rows of these figures for the table of scripts/bench.sh (bench/bench_row.h),
# printed by download_bench.exe with what this script measured beside it (curl, nginx's log).
# Run after a build (bash scripts/test.sh, or the windows preset). Stops what it started.
#   bash scripts/bench-download.sh [MIB] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
size_mib=${1:-256}
runs=${2:-3}

bench_exe=build/windows/bin/download_bench.exe
trust_exe=build/windows/tests/support/trust_test_ca.exe
[ -f "$bench_exe" ] && [ -f "$trust_exe" ] || cmake --build --preset windows -j "$(nproc)" >/dev/null

source scripts/wine-prefix.sh
work=$root/build/bench-download
mkdir -p "$work/root"
cleanup() {
  bash tests/support/nginx_server.sh stop "$work" || true
  rm -f "$work/root/bench.bin" "$work/curl.bin" "$work/dl.bin" "$work/dl.bin.kelvo-resume"
  kelvo_stop_wine
}
kelvo_start_wine
trap cleanup EXIT

bash tests/support/test_ca.sh "$work" "$root/$trust_exe"
bash tests/support/nginx_server.sh start "$work" 1800
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/root/bench.bin"
port=$(sed -n 's/^ranges=//p' "$work/nginx.ports")
url="https://127.0.0.1:$port/files/bench.bin"
dl_file="Z:$(printf %s "$work/dl.bin" | tr / '\\')"
echo "== $size_mib MiB from nginx at $url, best of $runs"

best_curl=0
for _ in $(seq 1 "$runs"); do
  bps=$(curl -sS --cacert "$work/certs/ca.pem" -o "$work/curl.bin" -w '%{speed_download}' "$url")
  cmp -s "$work/curl.bin" "$work/root/bench.bin" || { echo "curl: the file differs" >&2; exit 1; }
  mib=$(awk -v b="$bps" 'BEGIN { printf "%.1f", b / 1048576 }')
  echo "curl run: $mib MiB/s"
  best_curl=$(awk -v a="$best_curl" -v b="$mib" 'BEGIN { print (b > a) ? b : a }')
done
rm -f "$work/curl.bin"
echo "curl best: $best_curl MiB/s"

# A resume that goes wrong still lets the throughput run; its row then says FAILED.
echo "== resume of a half file"
resume_ok=1
wine "$bench_exe" --half "$url" "$dl_file" </dev/null | tr -d '\r' || resume_ok=0
resume_out=$(wine "$bench_exe" --resume "$url" "$dl_file" </dev/null | tr -d '\r') || resume_ok=0
echo "$resume_out"
cmp -s "$work/dl.bin" "$work/root/bench.bin" || { echo "the resumed file differs"; resume_ok=0; }
missing=$(sed -n 's/^resume missing bytes: \([0-9]*\)$/\1/p' <<<"$resume_out")
sleep 0.5  # nginx logs a request once its answer is out
sent=$(grep ' "GET /files/bench.bin ' "$work/nginx/access.log" | grep -v 'range="-"' | tail -1 |
  sed -n 's/.* total=\([0-9]*\)$/\1/p' || true)
echo "nginx sent $sent bytes (headers included) for $missing bytes missing"
[ "$resume_ok" = 1 ] || sent=0

echo "== throughput"
wine "$bench_exe" "$url" "$dl_file" "$runs" --curl "$best_curl" --resume-bytes "${sent:-0}" "${missing:-0}" \
  </dev/null | tr -d '\r'
[ "$resume_ok" = 1 ]
