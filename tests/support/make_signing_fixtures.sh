#!/usr/bin/env bash
# Makes the fixtures of the signing tests with openssl, an implementation independent of the
# library's CryptoAPI: publisher keys in the CatalogueKey text form, two catalogues enciphered
# with the test password and signed as a publisher signs them, and packages with their digests.
#   make_signing_fixtures.sh OUTDIR ENCIPHER_PY
set -euo pipefail
out=$1
encipher=$2
rm -rf "$out"
mkdir -p "$out"
cd "$out"

# CatalogueKey text: the base64 of the DER SubjectPublicKeyInfo, on one line.
key_text() { openssl pkey -in "$1" -pubout -outform DER | base64 -w0; }
rsa_key() { openssl genpkey -algorithm RSA -pkeyopt "rsa_keygen_bits:$2" -out "$1" 2>/dev/null; }

rsa_key publisher.pem 2048
rsa_key other.pem 2048
rsa_key weak.pem 1024
rsa_key large.pem 4096
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.pem 2>/dev/null
for k in publisher other weak large ec; do key_text "$k.pem" >"$k.key.txt"; done

# Packages of the sizes that matter to a hash read in 64 KiB runs.
: >empty.bin
printf 'x' >one.bin
head -c 200001 /dev/urandom >big.bin
for f in empty one big; do openssl dgst -sha256 -r "$f.bin" | cut -d' ' -f1 >"$f.sha256"; done
big_upper=$(tr 'a-f' 'A-F' <big.sha256)

printf '[Deployment]\nFilePassword=kelvo-test-password\n' >fixture.ini
cat >a.xml <<XML
<?xml version="1.0" encoding="UTF-16"?>
<product name="Model X" opt="1">
  <item title="Big Package"><os>Win7(64)</os><zip-path>/pub/Patch/big.bin</zip-path><sha256>$big_upper</sha256></item>
  <item title="Undigested Package"><os>Win7(64)</os><zip-path>/pub/Patch/one.bin</zip-path></item>
</product>
XML
cat >b.xml <<XML
<?xml version="1.0" encoding="UTF-16"?>
<product name="Model X">
  <item title="Other Catalogue"><os>Win7(64)</os><zip-path>/pub/Patch/empty.bin</zip-path></item>
</product>
XML
for c in a b; do
  python3 "$encipher" container --ini fixture.ini "$c.xml" "$c.ide"
  openssl dgst -sha256 -sign publisher.pem -out "$c.sig.bin" "$c.ide"
  base64 -w0 "$c.sig.bin" >"$c.ide.sig"
  openssl dgst -sha256 -verify <(openssl pkey -in publisher.pem -pubout) -signature "$c.sig.bin" "$c.ide" >/dev/null
done
# The same catalogue signed with the 4096-bit key.
openssl dgst -sha256 -sign large.pem "a.ide" | base64 -w0 >a.ide.large.sig
# The publisher key as a PRIVATEKEYBLOB, for tests that sign through CryptoAPI.
openssl rsa -in publisher.pem -outform MSBLOB -out publisher.blob 2>/dev/null
touch stamp
