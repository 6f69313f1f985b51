#!/usr/bin/env bash
# kelvo install and the console conventions of kelvo.exe, run as a person and a script would,
# against the HTTPS test server of SERVER_DIR (started by the fixture) and the prefix's own
# registry, shell and processes: the whole cycle with the stand-in installers and flash tool of
# the sample packages, its JSON and the history's, a download that fails and the update that
# depends on it, failures that say what to do next, tables fitted to a narrow width, and the
# help of every command.
#   kelvo_install_test.sh WORK_DIR KELVO_DIR SAMPLES_DIR SERVER_DIR ENCIPHER_PY
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1
bin=$2
samples=$3
server=$4
encipher=$5
rm -rf "$work" && mkdir -p "$work/Varnik Update"
cp "$bin/kelvo.exe" "$bin/KelvoLIB.dll" "$work/"
cp "$bin/FlashStep.exe" "$work/Varnik Update/"
cd "$work"
port=$(sed -n 's/^trusted=//p' "$server/server.ports")
untrusted=$(sed -n 's/^untrusted=//p' "$server/server.ports")
prefix=kelvo-install-test
patch=/pub/Varnik/Patchline/Patch
cp "$samples/packages/KB4019264.zip" "$server/root/$prefix-hotfix.zip"
cp "$samples/packages/BIOS_107.zip" "$server/root/$prefix-bios.zip"
rm -f "$server/root/$prefix-missing.zip"

passed=0
fail() { echo "kelvo_install_test: $*" >&2; exit 1; }
ok() { passed=$((passed + 1)); }
# kelvo in the work folder: its exit code in $code, standard output in out.txt, errors in err.txt.
kelvo() {
  code=0
  "$here/../../scripts/wine-run.sh" kelvo.exe "$@" </dev/null >out.txt 2>err.txt || code=$?
}
expect() { [ "$code" = "$1" ] || fail "kelvo $2 exited with $code, not $1: $(cat out.txt err.txt)"; }
has() { grep -qF -- "$1" "$2" || fail "$3: no \"$1\" in $(cat "$2")"; }
settings() {
  grep -E '^(FilePassword|KeyContainer)=' "$samples/KelvoLIB.ini" | sed 's/$/\r/' >KelvoLIB.ini
  printf '[Deployment]\r\nSettleDelayMs=0\r\n' | cat - KelvoLIB.ini >KelvoLIB.tmp && mv KelvoLIB.tmp KelvoLIB.ini
  [ -z "$1" ] || printf 'PatchServer=%s\r\n' "$1" >>KelvoLIB.ini
}
clean_registry() {
  local title
  for title in KB-KELVO-INSTALL KB-KELVO-NEEDS "KB-KELVO-LONG with a rather long title that a narrow console cuts"; do
    "$here/../../scripts/wine-run.sh" reg delete "HKLM\\SOFTWARE\\Varnik\\Hotfix\\$title" /f >/dev/null 2>&1 || true
  done
}
trap clean_registry EXIT
clean_registry

everywhere="Win2K,WinXP,Win2003,WinXP(64),Vista,Vista(64),Win7,Win7(64),Win8,Win8(64),Win8_1,Win8_1(64),Win10,Win10(64)"
# Titles, descriptions and friendly titles that JSON must escape: quotes, backslashes, CJK.
cat >catalogue.xml <<XML
<?xml version="1.0" encoding="UTF-16"?>
<product name="Model K">
  <item title="KB-KELVO-INSTALL"><type>Hotfix</type><os>$everywhere</os><version>2</version>
    <zip-path>$patch/$prefix-hotfix.zip</zip-path><execute>KB4019264.exe%%/quiet</execute><index>41</index>
    <description lang="1033" title="Hotfix &quot;K&quot; C:\\path 晶片">Line one	tab "two" \\ 驅動</description></item>
  <item title="BIOS"><type>BIOS</type><os>$everywhere</os><version>~kelvo</version>
    <zip-path>$patch/$prefix-bios.zip</zip-path><execute>MX107.bin</execute><index>42</index></item>
  <item title="KB-KELVO-MISSING"><type>Hotfix</type><os>$everywhere</os><version>1</version>
    <zip-path>$patch/$prefix-missing.zip</zip-path><execute>KB4019264.exe</execute><index>43</index></item>
  <item title="KB-KELVO-NEEDS"><type>Hotfix</type><os>$everywhere</os><version>1</version><dependence>43</dependence>
    <zip-path>$patch/$prefix-hotfix.zip</zip-path><execute>KB4019264.exe</execute><index>44</index></item>
  <item title="KB-KELVO-LONG with a rather long title that a narrow console cuts"><type>Hotfix</type>
    <os>$everywhere</os><version>1</version><zip-path>$patch/$prefix-hotfix.zip</zip-path>
    <execute>KB4019264.exe</execute><index>45</index></item>
</product>
XML
python3 "$encipher" container --ini "$samples/KelvoLIB.ini" catalogue.xml catalogue.ide
settings "https://127.0.0.1:$port"

# Help: every command answers --help with its usage and exit codes; wrong usage exits 2.
kelvo --help
expect 0 --help
commands=$(tr -d '\r' <out.txt | sed -n 's/^  kelvo \([a-z]*\).*/\1/p')
[ "$(echo "$commands" | wc -w)" -ge 13 ] || fail "kelvo --help lists too few commands: $commands"
for c in $commands; do
  kelvo "$c" --help
  expect 0 "$c --help"
  has "usage: kelvo $c" out.txt "kelvo $c --help"
  has "Exit codes" out.txt "kelvo $c --help"
done
kelvo
expect 2 "without a command"
kelvo no-such-command
expect 2 no-such-command
kelvo install catalogue.ide
expect 2 "install without a product"
has "usage: kelvo install" err.txt "install without a product"
kelvo scan catalogue.ide "Model K" --no-such-option
expect 2 "scan --no-such-option"
has "unknown option --no-such-option" err.txt "scan --no-such-option"
ok

# The whole cycle as a script sees it: one JSON object, each update's outcome; the firmware
# steps arrive while UpdateFile blocks the library's thread, and the shutdown request with them.
KELVO_FLASHSTEP_SYSTEMFLAG=4 kelvo install catalogue.ide "Model K" --json
expect 3 "install (one package is missing)"
[ ! -s err.txt ] || fail "install --json wrote to standard error: $(cat err.txt)"
python3 - out.txt <<'PY' || fail "the JSON of kelvo install: $(cat out.txt)"
import json, sys
report = json.load(open(sys.argv[1], encoding="utf-8"))
assert report["command"] == "install" and report["exitCode"] == 3, report
updates = {u["title"]: u for u in report["updates"]}
order = [u["title"] for u in report["updates"]]
assert order.index("KB-KELVO-MISSING") < order.index("KB-KELVO-NEEDS"), order
hotfix = updates["KB-KELVO-INSTALL"]
assert hotfix["outcome"] == "installed" and hotfix["stage"] is None and hotfix["error"] is None, hotfix
assert hotfix["package"].endswith("Temp\\41\\kelvo-install-test-hotfix.zip"), hotfix
bios = updates["BIOS"]
assert bios["outcome"] == "installed" and bios["flashSteps"] == [1, 2, 5, 4] and bios["shutdown"] is True, bios
missing = updates["KB-KELVO-MISSING"]
assert missing["outcome"] == "failed" and missing["stage"] == "download", missing
assert missing["downloadCode"] == "0x80000007" and "no file at this address (HTTP 404)" in missing["error"], missing
needs = updates["KB-KELVO-NEEDS"]
assert needs["outcome"] == "skipped" and "KB-KELVO-MISSING" in needs["error"], needs
assert updates["KB-KELVO-LONG with a rather long title that a narrow console cuts"]["outcome"] == "installed"
PY
[ ! -e Temp/41 ] || fail "the package folder of an installed update stays"
[ -d Temp/43 ] || fail "the package folder of a failed update is gone"
[ "$(tr -d '\r' <"Varnik Update/FlashStep.log" | cut -f1 | cut -d' ' -f1 | tr '\n' ' ')" = \
  "-GetFileInfo -GetROMInfo -GetBlocks -FlashBIOS " ] || fail "the flash tool ran otherwise: $(cat "Varnik Update/FlashStep.log")"
ok

# The history of that run, as JSON with the catalogue's texts unchanged, and as a table.
kelvo history --json
expect 0 "history --json"
python3 - out.txt <<'PY' || fail "the JSON of kelvo history: $(cat out.txt)"
import json, sys
records = json.load(open(sys.argv[1], encoding="utf-8"))["records"]
hotfix = [r for r in records if r["title"].startswith("Hotfix")]
assert hotfix and hotfix[0]["title"] == 'Hotfix "K" C:\\path 晶片', hotfix
assert hotfix[0]["description"] == 'Line one\ttab "two" \\ 驅動' and hotfix[0]["ok"] is True, hotfix
assert [r["type"] for r in records if r["typeCode"] == 1] == ["BIOS"], records
PY
ok

# What is left to install: the hotfixes are recorded, the firmware stays offered, the failed
# ones are offered again. A named title that is not offered is said so.
kelvo install catalogue.ide "Model K" KB-KELVO-INSTALL
expect 1 "install of an update already installed"
has 'not offered: "KB-KELVO-INSTALL"' out.txt "install of an update already installed"
kelvo scan catalogue.ide "Model K" --json --explain
expect 0 "scan --json"
python3 - out.txt <<'PY' || fail "the JSON of kelvo scan: $(cat out.txt)"
import json, sys
report = json.load(open(sys.argv[1], encoding="utf-8"))
offered = sorted(u["title"] for u in report["updates"])
assert offered == ["BIOS", "KB-KELVO-MISSING", "KB-KELVO-NEEDS"], offered
left = {e["title"]: e["reason"] for e in report["leftOut"]}
assert left.get("KB-KELVO-INSTALL") == "notNewer", left
PY
ok

# Tables fit the width (COLUMNS when the output is no console), long texts cut with a mark;
# progress bars and the summary in a person's run.
COLUMNS=40 kelvo scan catalogue.ide "Model K"
expect 0 "scan at 40 columns"
python3 - out.txt <<'PY' || fail "kelvo scan at 40 columns: $(cat out.txt)"
import sys
lines = open(sys.argv[1], encoding="utf-8").read().replace("\r", "").splitlines()
assert all(len(line) <= 40 for line in lines), [l for l in lines if len(l) > 40]
assert any(line.startswith("KB-KELVO-") and "\u2026" in line for line in lines), lines
PY
# BIOSInfo.ini keeps the flag the flash tool wrote in the first run: shutdown is asked again.
kelvo install catalogue.ide "Model K" BIOS
expect 0 "install BIOS"
has "] 100% step 4 of 4 done: -FlashBIOS" out.txt "the firmware steps"
has "  download [########################################] 100%" out.txt "the download bar"
grep -Eq '^BIOS +~kelvo +BIOS +installed, shutdown asked$' <(tr -d '\r' <out.txt) || fail "the summary of install BIOS: $(cat out.txt)"
ok

# Failures say what to do next.
settings ""
kelvo install catalogue.ide "Model K" BIOS
expect 3 "install without a PatchServer"
has "has no PatchServer in its [Deployment] section" out.txt "install without a PatchServer"
settings "https://127.0.0.1:$untrusted"
kelvo install catalogue.ide "Model K" BIOS
expect 3 "install from a server with an untrusted certificate"
has "certificate was not accepted" out.txt "install from an untrusted server"
settings "https://127.0.0.1:$port"
rm -r "Varnik Update"
kelvo install catalogue.ide "Model K" BIOS
expect 3 "install without the flash tool"
has "put the maker's flash tool FlashStep.exe into the folder" out.txt "install without the flash tool"
printf '[Deployment]\r\nFilePassword=another-password\r\nKeyContainer=KelvoInstallTestContainer\r\n' >KelvoLIB.ini
kelvo scan catalogue.ide "Model K"
expect 3 "scan with another password"
has "does not decipher to an XML document" err.txt "scan with another password"
rm KelvoLIB.ini
kelvo install catalogue.ide "Model K"
expect 3 "install without KelvoLIB.ini"
has "copy the deployment's KelvoLIB.ini" err.txt "install without KelvoLIB.ini"
ok

echo "kelvo install and the console conventions: $passed passed, 0 failed"
