#!/usr/bin/env bash
# Makes the per-run test CA of one test folder and puts it into the Wine prefix's Root store.
#   test_ca.sh DIR TRUST_EXE
# DIR/certs receives ca.pem (and its DER form and revocation list), server.pem and server.key
# for 127.0.0.1 signed by it, and untrusted.pem and untrusted.key: a self-signed certificate
# for 127.0.0.1 that the client must refuse. Both test servers (https_server.py and nginx)
# use these files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1/certs"
dir=$(cd "$1" && pwd)
trust_exe=$2
certs=$dir/certs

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

