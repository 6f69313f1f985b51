#!/usr/bin/env bash
# Download benchmark: starts the HTTPS test server on loopback with a 256 MiB file, fetches it
# with DownloadFile under Wine (bench/download_bench.cpp) and with curl from the same server in
# the same run, and prints both throughputs, their ratio and the calling thread's CPU share.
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

export WINEPREFIX="$root/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=d;mshtml=d"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
[ -f "$WINEPREFIX/system.reg" ] || { wineboot -i >/dev/null 2>&1; wineserver -w; }
work=$root/build/bench-download
mkdir -p "$work"
cleanup() {
  bash tests/support/test_server.sh stop "$work" || true
  rm -f "$work/root/bench.bin" "$work/curl.bin" "$work/dl.bin"
  wineserver -k >/dev/null 2>&1 || true
}
trap cleanup EXIT
wineserver -p >/dev/null 2>&1 </dev/null || true
wine cmd.exe /c exit >/dev/null 2>&1 </dev/null || true

bash tests/support/test_server.sh start "$work" "$root/$trust_exe" 900
[ -n "${KELVO_TEST_SERVER_CIPHERS:-}" ] && echo "== server cipher list: $KELVO_TEST_SERVER_CIPHERS (TLS 1.2)"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/root/bench.bin"
port=$(sed -n 's/^trusted=//p' "$work/server.ports")
url="https://127.0.0.1:$port/files/bench.bin"
echo "== $size_mib MiB from $url, best of $runs"

best_curl=0
for _ in $(seq 1 "$runs"); do
  bps=$(curl -sS --cacert "$work/certs/ca.pem" -o "$work/curl.bin" -w '%{speed_download}' "$url")
  cmp -s "$work/curl.bin" "$work/root/bench.bin" || { echo "curl: the file differs" >&2; exit 1; }
  mib=$(awk -v b="$bps" 'BEGIN { printf "%.1f", b / 1048576 }')
  echo "curl run: $mib MiB/s"
  best_curl=$(awk -v a="$best_curl" -v b="$mib" 'BEGIN { print (b > a) ? b : a }')
done

dl_file="Z:$(printf %s "$work/dl.bin" | tr / '\\')"
out=$(wine "$bench_exe" "$url" "$dl_file" "$runs" </dev/null | tr -d '\r')
echo "$out"
best_dl=$(sed -n 's/^DownloadFile best: \([0-9.]*\) MiB\/s.*/\1/p' <<<"$out")
share=$(sed -n 's/.*calling thread CPU \([0-9.]*\)% of wall time$/\1/p' <<<"$out" | tail -1)
bare=$(sed -n 's/^bare WinINet read loop best: \([0-9.]*\) MiB\/s.*/\1/p' <<<"$out")
echo "curl best: $best_curl MiB/s"
awk -v d="$best_dl" -v c="$best_curl" -v s="$share" -v b="$bare" 'BEGIN {
  printf "DownloadFile / curl: %.0f%% (goal at least 70%%); calling thread CPU: %s%% of the download (goal under 5%%)\n", 100 * d / c, s
  if (b > 0) printf "DownloadFile / bare WinINet loop on this platform: %.0f%%\n", 100 * d / b }'
