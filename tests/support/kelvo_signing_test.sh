#!/usr/bin/env bash
# The publisher tools of kelvo.exe checked from outside with openssl and sha256sum: the key
# pair of kelvo keygen is a standard RSA key whose private file only its owner may open, kelvo
# sign writes the very signature openssl makes with that key, kelvo verify and kelvo catalogue
# judge as the library does, and kelvo digest gives the package's SHA-256.
#   kelvo_signing_test.sh WORK_DIR KELVO_EXE SAMPLES_DIR ENCIPHER_PY
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1
samples=$3
encipher=$4
rm -rf "$work" && mkdir -p "$work"
cp "$2" "$work/kelvo.exe"
cd "$work"

passed=0
fail() { echo "kelvo_signing_test: $*" >&2; exit 1; }
ok() { passed=$((passed + 1)); }
# kelvo in the work folder; its exit code in $code, its output in out.txt.
kelvo() {
  code=0
  "$here/../../scripts/wine-run.sh" kelvo.exe "$@" </dev/null >out.txt 2>&1 || code=$?
}
expect() { [ "$code" = "$1" ] || fail "kelvo $2 exited with $code, not $1: $(cat out.txt)"; }
set_key() {
  cp "$samples/KelvoLIB.ini" KelvoLIB.ini
  [ -z "$1" ] || printf 'CatalogueKey=%s\r\n' "$1" >>KelvoLIB.ini
}

# A catalogue with a package digest, enciphered with the sample settings.
head -c 70001 /dev/urandom >package.zip
digest=$(sha256sum package.zip | cut -d' ' -f1)
cat >catalogue.xml <<XML
<?xml version="1.0" encoding="UTF-16"?>
<product name="Model X">
  <item title="Digested"><os>Win7(64)</os><zip-path>/pub/package.zip</zip-path><sha256>$digest</sha256></item>
  <item title="Plain"><os>Win7(64)</os><zip-path>/pub/other.zip</zip-path></item>
</product>
XML
python3 "$encipher" container --ini "$samples/KelvoLIB.ini" catalogue.xml catalogue.ide
cp "$samples/catalogue.ide" other.ide
set_key ""

# keygen: a standard key, the private part in a file for its owner alone, never printed.
kelvo keygen publisher.key --bits 2048
expect 0 keygen
public=$(sed -n 's/^CatalogueKey=//p' out.txt | tr -d '\r')
[ -n "$public" ] || fail "keygen printed no CatalogueKey line"
openssl pkey -inform MSBLOB -in publisher.key -out publisher.pem 2>/dev/null || fail "openssl cannot read the key file"
[ "$(openssl pkey -in publisher.pem -pubout -outform DER | base64 -w0)" = "$public" ] ||
  fail "the CatalogueKey printed is not the key file's public key"
! grep -q "$(base64 -w0 publisher.key | cut -c1-40)" out.txt || fail "keygen printed the private key"
mode=$(stat -c %a publisher.key)
[ "${mode: -1}" = 0 ] || fail "others may open the private key file (mode $mode)"
ok
before=$(sha256sum publisher.key)
kelvo keygen publisher.key --bits 2048
expect 3 "keygen over an existing key file"
[ "$(sha256sum publisher.key)" = "$before" ] || fail "keygen replaced an existing key file"
kelvo keygen weak.key --bits 1024
expect 2 "keygen --bits 1024"
ok

# sign: the signature openssl makes with the same key, byte for byte, and it verifies.
kelvo sign catalogue.ide publisher.key
expect 0 sign
base64 -d catalogue.ide.sig >sig.bin || fail "catalogue.ide.sig is not base64"
openssl dgst -sha256 -sign publisher.pem -out openssl.sig catalogue.ide
cmp -s sig.bin openssl.sig || fail "kelvo sign and openssl sign differ"
openssl dgst -sha256 -verify <(openssl pkey -in publisher.pem -pubout) -signature sig.bin catalogue.ide >/dev/null ||
  fail "openssl does not verify the signature"
kelvo sign catalogue.ide missing.key
expect 3 "sign with a missing key file"
kelvo sign catalogue.ide catalogue.xml
expect 3 "sign with a key file that holds no key"
kelvo sign catalogue.ide
expect 2 "sign without a key"
ok

# A key openssl made, converted to the key file form, signs as well.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out converted.pem 2>/dev/null
openssl rsa -in converted.pem -outform MSBLOB -out converted.key 2>/dev/null
cp catalogue.ide copy.ide
kelvo sign copy.ide converted.key
expect 0 "sign with a converted openssl key"
openssl dgst -sha256 -verify <(openssl pkey -in converted.pem -pubout) -signature <(base64 -d copy.ide.sig) copy.ide \
  >/dev/null || fail "the converted key's signature does not verify"
ok

# verify and catalogue: as the library judges.
kelvo verify catalogue.ide
expect 3 "verify without a CatalogueKey"
set_key "$public"
kelvo verify catalogue.ide
expect 0 verify
grep -q '^good: ' out.txt || fail "verify does not say good: $(cat out.txt)"
kelvo catalogue catalogue.ide "Model X" --os "Win7(64)"
expect 0 catalogue
grep -q 'signature: good' out.txt || fail "catalogue does not show the good signature"
grep -Eq '^yes +Digested +none +yes ' out.txt && grep -Eq '^yes +Plain +none +- ' out.txt ||
  fail "catalogue does not show which entries carry digests: $(cat out.txt)"
cp catalogue.ide.sig other.ide.sig
kelvo verify other.ide
expect 3 "verify with the signature of another catalogue"
grep -q 'does not match' out.txt || fail "verify does not say why: $(cat out.txt)"
kelvo catalogue other.ide "Model X"
expect 3 "catalogue with a wrong signature"
grep -q 'refused: the library does not read this catalogue' out.txt || fail "catalogue does not refuse: $(cat out.txt)"
python3 -c 'import sys; b = bytearray(open(sys.argv[1], "rb").read()); b[100] ^= 1; open(sys.argv[1], "wb").write(b)' \
  catalogue.ide
kelvo verify catalogue.ide
expect 3 "verify of a changed catalogue"
kelvo verify
expect 2 "verify without a catalogue"
ok

# digest: sha256sum's answer, as the catalogue's text.
kelvo digest package.zip
expect 0 digest
[ "$(tr -d '\r\n' <out.txt)" = "<sha256>$digest</sha256>" ] || fail "digest gives $(cat out.txt), not $digest"
kelvo digest missing.zip
expect 3 "digest of a missing file"
ok

echo "kelvo signing tools: $passed passed, 0 failed"
