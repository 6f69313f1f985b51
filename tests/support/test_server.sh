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
mkdir -p "$dir/certs" "$dir/root"
certs=$dir/certs
rm -f "$dir/server.ports" "$dir/requests.log"
touch "$dir/requests.log"

# The per-run CA with an empty revocation list, and a server certificate it signs for the
# loopback address (also as a DNS name, which is what WinINet under Wine matches). It names the list (a file:// address, no network), so the
# client's revocation check finds an answer, as it would for a public CA.
rm -f "$certs"/*
touch "$certs/index.txt"
echo 01 >"$certs/crlnumber"
printf '[ca]\ndefault_ca = test_ca\n[test_ca]\ndatabase = %s\ncrlnumber = %s\ndefault_md = sha256\ndefault_crl_days = 2\n' \
  "$certs/index.txt" "$certs/crlnumber" >"$certs/ca.cnf"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=KelvoLIB Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$certs/ca.key" -out "$certs/ca.pem" 2>/dev/null
openssl x509 -in "$certs/ca.pem" -outform DER -out "$certs/ca.der"
openssl ca -config "$certs/ca.cnf" -gencrl -keyfile "$certs/ca.key" -cert "$certs/ca.pem" -out "$certs/ca.crl.pem" 2>/dev/null
openssl crl -in "$certs/ca.crl.pem" -outform DER -out "$certs/ca.crl"
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$certs/server.key" -out "$certs/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\ncrlDistributionPoints=URI:file:///Z:%s\n' \
  "$certs/ca.crl" >"$certs/server.ext"
openssl x509 -req -in "$certs/server.csr" -CA "$certs/ca.pem" -CAkey "$certs/ca.key" -CAcreateserial -days 2 \
  -extfile "$certs/server.ext" -out "$certs/server.pem" 2>/dev/null
# A certificate from nobody the client trusts.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1" \
  -keyout "$certs/untrusted.key" -out "$certs/untrusted.pem" 2>/dev/null

ca_windows_path="Z:$(printf %s "$certs/ca.der" | tr / '\\')"
"$here/../../scripts/wine-run.sh" "$trust_exe" "$ca_windows_path" </dev/null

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
