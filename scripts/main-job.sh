#!/usr/bin/env bash
# The main job: builds KelvoLIB.dll and kelvo.exe for Windows and drives them under Wine on
# the bundled samples, the way a front end and a catalogue publisher use them. Does all
# set-up itself on a fresh Debian 12 machine; safe to run again.
#
# Each step is a function step_<name> run in the run folder; add one by writing the function
# and naming it in `steps` below. A step prints what it shows and returns non-zero on failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
run="$root/build/windows/main-job"

steps=(identity container catalogue scan signing download history)

# kelvo.exe in the run folder, under Wine.
kelvo() { (cd "$run" && wine kelvo.exe "$@"); }

# Two files with the same bytes, said in words.
same_bytes() {
  if cmp -s "$run/$1" "$run/$2"; then
    echo "  $1 and $2 are identical ($(stat -c %s "$run/$1") bytes)"
  else
    echo "  $1 and $2 DIFFER"
    return 1
  fi
}

# A publisher's round trip: the feedback sample enciphered at build time by
# samples/encipher.py is deciphered by the library, and the plain text enciphered by the
# library gives the same container, byte for byte.
step_container() {
  echo "\$ kelvo decrypt FbkCheck.fbk FbkCheck.raw"
  kelvo decrypt FbkCheck.fbk FbkCheck.raw
  same_bytes FbkCheck.raw FbkCheck.xml
  echo "\$ kelvo encrypt FbkCheck.xml FbkCheck.enc"
  kelvo encrypt FbkCheck.xml FbkCheck.enc
  same_bytes FbkCheck.enc FbkCheck.fbk
  echo "  the plain text:"
  iconv -f UTF-16 -t UTF-8 "$run/FbkCheck.raw" | tr -d '\r' | sed 's/^/    /'
}

# The machine identity a front end shows, read from the firmware's SMBIOS tables through the
# DLL's exports (under Wine the tables come from the host; a machine without DMI data has
# empty texts). Then what a publisher sees of a customer's machine from its firmware table
# dump: the sample machine's, as dmidecode --dump-bin writes it.
step_identity() {
  echo "\$ kelvo identity"
  kelvo identity
  echo "\$ kelvo identity --from-dump smbios.bin"
  kelvo identity --from-dump smbios.bin
}

# A catalogue publisher checks the sample catalogue: deciphered with the deployment's
# password, the entries this Windows version keeps, and why others are refused.
step_catalogue() {
  echo "\$ kelvo catalogue catalogue.ide \"Model X\""
  kelvo catalogue catalogue.ide "Model X"
  echo "\$ kelvo catalogue catalogue.ide \"Model X\" --os WinXP"
  kelvo catalogue catalogue.ide "Model X" --os WinXP
}

# A publisher signs the sample catalogue offline: a key pair, a package's digest put into the
# catalogue, the enciphered catalogue signed. A client whose KelvoLIB.ini holds the public key
# reads that catalogue, and refuses it once one byte of it has changed.
step_signing() {
  echo "\$ kelvo keygen publisher.key"
  kelvo keygen publisher.key | tee "$run/keygen.txt"
  local key
  key=$(sed -n 's/^CatalogueKey=//p' "$run/keygen.txt" | tr -d '\r')
  head -c $((1024 * 1024)) /dev/urandom >"$run/Chipset_10.1.18.2.zip"
  echo "\$ kelvo digest Chipset_10.1.18.2.zip"
  local digest
  digest=$(kelvo digest Chipset_10.1.18.2.zip | tr -d '\r')
  echo "$digest"
  echo "  into the catalogue's Chipset Driver entry, which is enciphered and signed:"
  sed "s|<zip-path>/pub/Varnik/Patchline/Patch/Chipset_10.1.18.2.zip</zip-path>|&$digest|" \
    "$root/samples/catalogue.xml" >"$run/signed.source.xml"
  python3 "$root/samples/encipher.py" text "$run/signed.source.xml" "$run/signed.xml"
  echo "\$ kelvo encrypt signed.xml signed.ide"
  kelvo encrypt signed.xml signed.ide
  echo "\$ kelvo sign signed.ide publisher.key"
  kelvo sign signed.ide publisher.key
  cp "$run/KelvoLIB.ini" "$run/KelvoLIB.ini.unsigned"
  printf 'CatalogueKey=%s\r\n' "$key" >>"$run/KelvoLIB.ini"
  echo "  KelvoLIB.ini now holds CatalogueKey=${key:0:24}..."
  echo "\$ kelvo verify signed.ide"
  kelvo verify signed.ide
  echo "\$ kelvo catalogue signed.ide \"Model X\""
  kelvo catalogue signed.ide "Model X"
  cp "$run/signed.ide" "$run/tampered.ide"
  cp "$run/signed.ide.sig" "$run/tampered.ide.sig"
  python3 -c 'import sys; b = bytearray(open(sys.argv[1], "rb").read()); b[300] ^= 1; open(sys.argv[1], "wb").write(b)' \
    "$run/tampered.ide"
  echo "  tampered.ide: signed.ide with one byte changed, beside the same signature"
  echo "\$ kelvo verify tampered.ide"
  local code=0
  kelvo verify tampered.ide || code=$?
  [ "$code" = 3 ] || { echo "  the tampered catalogue was not refused"; return 1; }
  echo "\$ kelvo catalogue tampered.ide \"Model X\""
  code=0
  kelvo catalogue tampered.ide "Model X" || code=$?
  [ "$code" != 0 ] || { echo "  the tampered catalogue was read"; return 1; }
  mv "$run/KelvoLIB.ini.unsigned" "$run/KelvoLIB.ini"
}

# The front end's main question on a sample machine: which updates apply here, from the array
# EnumerateUpdatableItem hands out, and why every other catalogue entry does not. The sample
# devices, applications, hotfixes and installed-item list of samples/machine.ini are put into
# the prefix first and taken out again afterwards.
step_scan() {
  local machine="$root/build/windows/tests/support/sample_machine.exe"
  echo "\$ sample_machine add machine.ini"
  (cd "$run" && wine "$machine" add machine.ini)
  echo "\$ kelvo scan catalogue.ide \"Model X\" --explain"
  local code=0
  kelvo scan catalogue.ide "Model X" --explain || code=$?
  echo "\$ sample_machine remove machine.ini"
  (cd "$run" && wine "$machine" remove machine.ini)
  [ "$code" = 0 ] || return "$code"
}

# A package fetched over HTTPS with a progress bar, from a server on loopback whose
# certificate comes from a test CA made for this run and trusted in the private prefix.
step_download() {
  local serve="$root/build/windows/main-job-server"
  bash tests/support/test_server.sh start "$serve" "$root/build/windows/tests/support/trust_test_ca.exe" 120
  head -c $((4 * 1024 * 1024)) /dev/urandom >"$serve/root/package.zip"
  local port
  port=$(sed -n 's/^trusted=//p' "$serve/server.ports")
  echo "\$ kelvo download https://127.0.0.1:$port/files/package.zip package.zip"
  local code=0
  kelvo download "https://127.0.0.1:$port/files/package.zip" package.zip || code=$?
  bash tests/support/test_server.sh stop "$serve"
  [ "$code" = 0 ] || return "$code"
  same_bytes package.zip ../main-job-server/root/package.zip
}

# The update history beside the host program, listed through EnumerateLogList.
step_history() {
  echo "\$ kelvo history"
  kelvo history
}

echo "== set-up"
bash scripts/setup.sh
echo "== Windows build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" >/dev/null
echo "built build/windows/bin/KelvoLIB.dll and build/windows/bin/kelvo.exe"

source scripts/wine-prefix.sh
kelvo_start_wine

echo "== run folder $run"
rm -rf "$run"
mkdir -p "$run"
cp build/windows/bin/KelvoLIB.dll build/windows/bin/kelvo.exe "$run/"
cp build/windows/bin/samples/* "$run/"
ls "$run" | sed 's/^/  /'

results=()
status=0
for step in "${steps[@]}"; do
  echo
  echo "== step: $step"
  # Outside an `if`, so that the step stops at its first failing command.
  set +e
  (set -e; "step_$step")
  code=$?
  set -e
  if [ "$code" = 0 ]; then
    results+=("  $step: ok")
  else
    results+=("  $step: FAILED")
    status=1
  fi
done

echo
echo "== summary"
printf '%s\n' "${results[@]}"
exit "$status"
