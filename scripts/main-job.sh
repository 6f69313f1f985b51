#!/usr/bin/env bash
# The main job: builds KelvoLIB.dll and kelvo.exe for Windows and drives them under Wine on
# the bundled samples, the way a front end and a catalogue publisher use them. Does all
# set-up itself on a fresh Debian 12 machine; safe to run again.
#
# Each step is a function step_<name> run in the run folder; add one by writing the function
# and naming it in `steps` below. A step prints what it shows and returns non-zero on failure.
# A step that needs the local HTTPS patch server or the sample machine state in the prefix
# calls need_server or need_machine; whatever was started or added is stopped and taken out
# again when the job ends, also after a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
run="$root/build/windows/main-job"
serve="$root/build/windows/main-job-server"
machine_exe="$root/build/windows/tests/support/sample_machine.exe"

steps=(identity container catalogue scan install history window signing signed_install download)

# kelvo.exe in the run folder, under Wine.
kelvo() { (cd "$run" && wine kelvo.exe "$@"); }
# The same, its exit code in $code (a step goes on after an expected failure).
kelvo_code() {
  code=0
  kelvo "$@" || code=$?
}
expect_code() { [ "$code" = "$1" ] || { echo "  kelvo exited with $code, not $1"; return 1; }; }

# A path of this machine as Wine's programs see it.
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

# Two files with the same bytes, said in words.
same_bytes() {
  if cmp -s "$run/$1" "$run/$2"; then
    echo "  $1 and $2 are identical ($(stat -c %s "$run/$1") bytes)"
  else
    echo "  $1 and $2 DIFFER"
    return 1
  fi
}

# The local HTTPS patch server, started once: a server on loopback whose certificate comes
# from a test CA made for this run and trusted in the private prefix, serving the sample
# packages under /pub/Varnik/Patchline/Patch/. KelvoLIB.ini names it as the PatchServer.
need_server() {
  [ -f "$serve/server.pid" ] && kill -0 "$(cat "$serve/server.pid")" 2>/dev/null && return 0
  bash tests/support/test_server.sh start "$serve" "$root/build/windows/tests/support/trust_test_ca.exe" 1800
  cp "$root"/build/windows/bin/samples/packages/*.zip "$serve/root/"
  local port
  port=$(sed -n 's/^trusted=//p' "$serve/server.ports")
  printf 'PatchServer=https://127.0.0.1:%s\r\n' "$port" >>"$run/KelvoLIB.ini"
  echo "  patch server https://127.0.0.1:$port serves the $(ls "$serve/root" | grep -c '\.zip$') sample packages"
}

# The sample machine of samples/machine.ini in the prefix: devices, applications, hotfixes
# and the maker's installed-item list (tests/support/sample_machine.cpp).
need_machine() {
  [ -f "$run/.machine" ] && return 0
  echo "\$ sample_machine add machine.ini"
  touch "$run/.machine"
  (cd "$run" && wine "$machine_exe" add machine.ini)
}
remove_machine() {
  [ -f "$run/.machine" ] || return 0
  echo "\$ sample_machine remove machine.ini"
  (cd "$run" && wine "$machine_exe" remove machine.ini)
  rm -f "$run/.machine"
}
# The sample machine as it was before any installation.
fresh_machine() {
  remove_machine
  need_machine
}

# Stops what the job started and takes the sample machine out of the prefix again.
clean_up() {
  echo
  echo "== clean-up"
  remove_machine || true
  if [ -f "$serve/server.pid" ]; then
    bash tests/support/test_server.sh stop "$serve"
    echo "  patch server stopped"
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
# dump: the sample machine's, as dmidecode --dump-bin writes it, also as the JSON a script reads.
step_identity() {
  echo "\$ kelvo identity"
  kelvo identity
  echo "\$ kelvo identity --from-dump smbios.bin"
  kelvo identity --from-dump smbios.bin
  echo "\$ kelvo identity --from-dump smbios.bin --json"
  kelvo identity --from-dump smbios.bin --json | tee "$run/identity.json"
  python3 -c 'import json, sys; d = json.load(open(sys.argv[1], encoding="utf-8")); assert d["model"] == "Model X"' \
    "$run/identity.json"
}

# A catalogue publisher checks the sample catalogue: deciphered with the deployment's
# password, the entries this Windows version keeps, and why others are refused.
step_catalogue() {
  echo "\$ kelvo catalogue catalogue.ide \"Model X\""
  kelvo catalogue catalogue.ide "Model X"
  echo "\$ kelvo catalogue catalogue.ide \"Model X\" --os WinXP"
  kelvo_code catalogue catalogue.ide "Model X" --os WinXP
  expect_code 1  # nothing kept for Windows XP
}

# The front end's main question on the sample machine: which updates apply here, from the
# array EnumerateUpdatableItem hands out, and why every other catalogue entry does not.
step_scan() {
  need_machine
  echo "\$ kelvo scan catalogue.ide \"Model X\" --explain"
  kelvo scan catalogue.ide "Model X" --explain
}

# The whole cycle of a front end: every update offered is downloaded from the patch server,
# unpacked and installed, with progress; the firmware update runs the stand-in flash tool in
# "Varnik Update" beside kelvo.exe, which asks for a shutdown at its end (SystemFlag 4). The
# sample installers record how they ran and change the machine as real ones would, so a scan
# afterwards offers only what cannot change here: the firmware (the stand-in flashes nothing),
# the product's own update (its setup program records its start), and the downgradable
# Photo Viewer entry, which the filter keeps as long as the application is installed.
step_install() {
  need_server
  need_machine
  echo "\$ kelvo install catalogue.ide \"Model X\""
  KELVO_FLASHSTEP_SYSTEMFLAG=4 KELVO_INSTALLER_LOG="$(windows_path "$run/installer.log")" \
    kelvo install catalogue.ide "Model X"
  echo "  the sample installers' record (program, arguments, working folder):"
  tr -d '\r' <"$run/installer.log" | cut -f1-4 | sed 's/^/    /'
  echo "  the flash tool's record (arguments):"
  tr -d '\r' <"$run/Varnik Update/FlashStep.log" | cut -f1 | sed 's/^/    /'
  echo "\$ kelvo scan catalogue.ide \"Model X\""
  kelvo scan catalogue.ide "Model X"
}

# The update history beside the host program, listed through EnumerateLogList: the sample
# history and the installations of the step before.
step_history() {
  echo "\$ kelvo history"
  kelvo history
}

# A publisher signs the sample catalogue offline: a key pair, the digest of every package put
# into the catalogue, the enciphered catalogue signed. A client whose KelvoLIB.ini holds the

# The windowed sample front end (KelvoSample.exe, tools/sample/) on the sample machine as it
# was before any installation: under Xvfb it lists the updates that apply, installs two of them
# with its progress bar and shows them in its history list; its controls are read through their
# texts, and the screenshots go to build/windows/screenshots/.
step_window() {
  need_server
  fresh_machine
  local port
  port=$(sed -n 's/^trusted=//p' "$serve/server.ports")
  echo "\$ KelvoSample.exe catalogue.ide \"Model X\"   (under Xvfb)"
  KELVO_SAMPLE_SHOTS="$root/build/windows/screenshots" KELVO_SAMPLE_INSTALL="LAN driver 10.50|Fan Control 1.4" \
    bash tests/support/sample_window.sh "$run" catalogue.ide "Model X" "https://127.0.0.1:$port"
  echo "  screenshots: build/windows/screenshots/sample-list.png, sample-installed.png"
}
# public key reads that catalogue, and refuses it once one byte of it has changed.
step_signing() {
  echo "\$ kelvo keygen publisher.key"
  kelvo keygen publisher.key | tee "$run/keygen.txt"
  sed -n 's/^CatalogueKey=//p' "$run/keygen.txt" | tr -d '\r' >"$run/catalogue-key.txt"
  cp "$run/catalogue.source.xml" "$run/signed.source.xml"
  local package digest
  for package in "$root"/build/windows/bin/samples/packages/*.zip; do
    cp "$package" "$run/"
    digest=$(kelvo digest "$(basename "$package")" | tr -d '\r')
    echo "\$ kelvo digest $(basename "$package")"
    echo "$digest"
    sed -i "s|<zip-path>/pub/Varnik/Patchline/Patch/$(basename "$package")</zip-path>|&$digest|" \
      "$run/signed.source.xml"
    rm "$run/$(basename "$package")"
  done
  echo "  the digests go into their entries of the catalogue, which is enciphered and signed:"
  python3 "$root/samples/encipher.py" text "$run/signed.source.xml" "$run/signed.xml"
  echo "\$ kelvo encrypt signed.xml signed.ide"
  kelvo encrypt signed.xml signed.ide
  echo "\$ kelvo sign signed.ide publisher.key"
  kelvo sign signed.ide publisher.key
  with_key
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
  kelvo_code verify tampered.ide
  expect_code 3
  echo "\$ kelvo scan tampered.ide \"Model X\""
  kelvo_code scan tampered.ide "Model X"
  expect_code 3
  without_key
}

# KelvoLIB.ini with the publisher's CatalogueKey, and back without it.
with_key() {
  [ -f "$run/KelvoLIB.ini.unsigned" ] || cp "$run/KelvoLIB.ini" "$run/KelvoLIB.ini.unsigned"
  cp "$run/KelvoLIB.ini.unsigned" "$run/KelvoLIB.ini"
  printf 'CatalogueKey=%s\r\n' "$(cat "$run/catalogue-key.txt")" >>"$run/KelvoLIB.ini"
  echo "  KelvoLIB.ini now holds CatalogueKey=$(cut -c1-24 "$run/catalogue-key.txt")..."
}
without_key() {
  if [ -f "$run/KelvoLIB.ini.unsigned" ]; then
    mv "$run/KelvoLIB.ini.unsigned" "$run/KelvoLIB.ini"
    echo "  KelvoLIB.ini holds no CatalogueKey again"
  fi
}

# The cycle with checking on, on a fresh sample machine: only the signed catalogue is read,
# and every package is checked against the digest its entry carries before it is unpacked.
# Then one package on the server is changed: its download is refused and deleted, and the
# history records the failure.
step_signed_install() {
  need_server
  fresh_machine
  with_key
  echo "\$ kelvo install catalogue.ide \"Model X\"   (the unsigned catalogue)"
  kelvo_code install catalogue.ide "Model X"
  expect_code 3
  echo "\$ kelvo install signed.ide \"Model X\""
  kelvo install signed.ide "Model X"
  fresh_machine
  python3 -c 'import sys; b = bytearray(open(sys.argv[1], "rb").read()); b[1000] ^= 1; open(sys.argv[1], "wb").write(b)' \
    "$serve/root/LAN_10.50.0.0.zip"
  echo "  LAN_10.50.0.0.zip on the patch server now has one byte changed"
  echo "\$ kelvo install signed.ide \"Model X\" \"LAN Driver\""
  kelvo_code install signed.ide "Model X" "LAN Driver"
  expect_code 3
  [ ! -f "$run/Temp/7/LAN_10.50.0.0.zip" ] || { echo "  the refused package was kept"; return 1; }
  echo "\$ kelvo history"
  kelvo history | tee "$run/history.txt"
  # The library records the package that DownloadFile refused as a failed attempt.
  tr -d '\r' <"$run/history.txt" | grep -E 'failed +driver +LAN driver 10.50' >/dev/null ||
    { echo "  the history does not record the refused package"; return 1; }
  without_key
}

# A file fetched over HTTPS with a progress bar from the patch server.
step_download() {
  need_server
  head -c $((4 * 1024 * 1024)) /dev/urandom >"$serve/root/package.zip"
  local port
  port=$(sed -n 's/^trusted=//p' "$serve/server.ports")
  echo "\$ kelvo download https://127.0.0.1:$port/files/package.zip package.zip"
  kelvo download "https://127.0.0.1:$port/files/package.zip" package.zip
  same_bytes package.zip ../main-job-server/root/package.zip
}

echo "== set-up"
bash scripts/setup.sh
echo "== Windows build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" >/dev/null
echo "built build/windows/bin/KelvoLIB.dll and build/windows/bin/kelvo.exe"

source scripts/wine-prefix.sh
kelvo_start_wine
trap 'clean_up; kelvo_stop_wine' EXIT

echo "== run folder $run"
rm -rf "$run"
mkdir -p "$run"
cp build/windows/bin/KelvoLIB.dll build/windows/bin/kelvo.exe "$run/"
cp -r build/windows/bin/samples/. "$run/"
rm -rf "$run/packages"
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
clean_up
trap kelvo_stop_wine EXIT

echo
echo "== summary"
printf '%s\n' "${results[@]}"
exit "$status"
