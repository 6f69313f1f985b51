#!/usr/bin/env bash
# kelvo download against the HTTPS test server of SERVER_DIR (started by the fixture): a file
# arrives whole with the bar at 100%, and a refused request is explained by its state code.
#   kelvo_download_test.sh SERVER_DIR KELVO_EXE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
kelvo=$2
port=$(sed -n 's/^trusted=//p' "$dir/server.ports")
out=$dir/cli-out
rm -rf "$out" && mkdir -p "$out"
head -c 1500000 /dev/urandom >"$dir/root/cli.bin"
win() { printf 'Z:%s' "$1" | tr / '\\'; }
fail() { echo "kelvo_download_test: $*" >&2; exit 1; }

"$here/../../scripts/wine-run.sh" "$kelvo" download "https://127.0.0.1:$port/files/cli.bin" "$(win "$out/cli.bin")" \
  </dev/null >"$out/ok.stdout" 2>"$out/ok.stderr" || fail "a good download failed: $(cat "$out/ok.stderr")"
cmp -s "$dir/root/cli.bin" "$out/cli.bin" || fail "the downloaded file differs"
tr '\r' '\n' <"$out/ok.stdout" | grep -q '\] 100%$' || fail "the progress bar never reached 100%"

if "$here/../../scripts/wine-run.sh" "$kelvo" download "https://127.0.0.1:$port/status/404" "$(win "$out/none.bin")" \
  </dev/null >"$out/bad.stdout" 2>"$out/bad.stderr"; then
  fail "a 404 answer was reported as success"
fi
grep -q 'download failed: 0x80000007: the server did not hand out the file' "$out/bad.stderr" ||
  fail "the failure is not explained: $(cat "$out/bad.stderr")"
echo "kelvo download: 2 passed, 0 failed"
