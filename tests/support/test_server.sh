#!/usr/bin/env bash
# Starts or stops the HTTPS test server of one test folder.
#   test_server.sh start DIR TRUST_EXE [LIFETIME_SECONDS]
#   test_server.sh stop DIR
# KELVO_TEST_SERVER_CIPHERS, when set, is the server's TLS 1.2 cipher list (benchmarks).
# start makes a per-run test CA and a server certificate for 127.0.0.1 with openssl (plus a
# self-signed one the client must refuse), puts the CA into the Wine prefix's Root store with
# TRUST_EXE, starts tests/support/https_server.py on loopback and waits until it listens.
# DIR receives server.ports, requests.log, server.pid and the files it serves (DIR/root).
# The server stops by itself after LIFETIME_SECONDS (default 600) if stop is never called.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
action=$1
mkdir -p "$2"
dir=$(cd "$2" && pwd)

stop_server() {
  if [ -f "$dir/server.pid" ]; then
    pid=$(cat "$dir/server.pid")
    kill "$pid" 2>/dev/null || true
    rm -f "$dir/server.pid"
  fi
}

if [ "$action" = stop ]; then
  stop_server
  exit 0
fi

trust_exe=$3
lifetime=${4:-600}
stop_server
mkdir -p "$dir/root"
certs=$dir/certs
rm -f "$dir/server.ports" "$dir/requests.log"
touch "$dir/requests.log"

bash "$here/test_ca.sh" "$dir" "$trust_exe"

# Detached from the caller's output pipes, so the test harness does not wait for it.
setsid python3 "$here/https_server.py" --cert "$certs/server.pem" --key "$certs/server.key" \
  --untrusted-cert "$certs/untrusted.pem" --untrusted-key "$certs/untrusted.key" \
  --root "$dir/root" --port-file "$dir/server.ports" --request-log "$dir/requests.log" \
  --lifetime "$lifetime" ${KELVO_TEST_SERVER_CIPHERS:+--ciphers "$KELVO_TEST_SERVER_CIPHERS"} </dev/null >"$dir/server.out" 2>&1 &
echo $! >"$dir/server.pid"
for _ in $(seq 1 100); do
  [ -f "$dir/server.ports" ] && exit 0
  sleep 0.1
done
echo "test_server.sh: the server did not start" >&2
cat "$dir/server.out" >&2
exit 1
