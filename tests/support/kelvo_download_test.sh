#!/usr/bin/env bash
# kelvo download against the test servers of SERVER_DIR (the Python HTTPS server and nginx,
# started by the fixtures): a file arrives whole with the bar at 100%, and every kind of
# failure is explained in plain words.
#   kelvo_download_test.sh SERVER_DIR KELVO_EXE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
kelvo=$2
port=$(sed -n 's/^trusted=//p' "$dir/server.ports")
ranges=$(sed -n 's/^ranges=//p' "$dir/nginx.ports")
untrusted=$(sed -n 's/^untrusted=//p' "$dir/nginx.ports")
out=$dir/cli-out
rm -rf "$out" && mkdir -p "$out"
head -c 1500000 /dev/urandom >"$dir/root/cli.bin"
win() { printf 'Z:%s' "$1" | tr / '\\'; }
passed=0
failed=0
fail() { echo "kelvo_download_test: $*" >&2; failed=$((failed + 1)); }

if "$here/../../scripts/wine-run.sh" "$kelvo" download "https://127.0.0.1:$port/files/cli.bin" "$(win "$out/cli.bin")" \
  </dev/null >"$out/ok.stdout" 2>"$out/ok.stderr" && cmp -s "$dir/root/cli.bin" "$out/cli.bin" &&
  tr '\r' '\n' <"$out/ok.stdout" | grep -q '\] 100%$'; then
  passed=$((passed + 1))
else
  fail "a good download failed, differs or never showed 100%: $(cat "$out/ok.stderr")"
fi

# URL, then the words the explanation must hold.
cases=(
  "https://127.0.0.1:$ranges/files/no-such.bin|the server has no file at this address (HTTP 404)"
  "https://127.0.0.1:$ranges/forbidden|the server refuses access to this file (HTTP 403)"
  "https://127.0.0.1:$ranges/busy|unavailable for now (HTTP 503); it asks to try again after 120 seconds"
  "https://127.0.0.1:$ranges/loop|(a redirect loop)"
  "https://127.0.0.1:$ranges/tohttp/cli.bin|did not answer over TLS"
  "https://127.0.0.1:$untrusted/files/cli.bin|certificate was not accepted"
  "https://127.0.0.1:$port/status/401|wants a user name and password (HTTP 401)"
  "https://127.0.0.1:$port/nolength/cli.bin|the server did not announce the file's length"
  "https://127.0.0.1:$port/short|closed the connection before the end; what arrived is kept"
  "https://127.0.0.1:port/files/cli.bin|cannot be read as a URL"
)
n=0
for c in "${cases[@]}"; do
  url=${c%%|*}
  words=${c#*|}
  n=$((n + 1))
  if "$here/../../scripts/wine-run.sh" "$kelvo" download "$url" "$(win "$out/f$n.bin")" \
    </dev/null >"$out/f$n.stdout" 2>"$out/f$n.stderr"; then
    fail "$url: reported as success"
  elif grep -qF "$words" "$out/f$n.stderr"; then
    passed=$((passed + 1))
  else
    fail "$url: not explained as \"$words\": $(cat "$out/f$n.stderr")"
  fi
done
echo "kelvo download: $passed passed, $failed failed"
[ "$failed" = 0 ]
