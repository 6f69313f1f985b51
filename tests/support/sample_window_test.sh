#!/usr/bin/env bash
# The windowed sample front end under Xvfb, read through its controls' texts, against the
# HTTPS test server of SERVER_DIR (its CA trusted in the prefix) as the patch server.
#   sample_window_test.sh SERVER_DIR WORK_DIR SHOTS_DIR
# The catalogue's entries apply on the prefix's machine (an application whose older version
# the test registers, a hotfix, a firmware image, a download that takes 100 seconds, a package
# the server does not have) but for a driver of no present device; its packages hold the
# stand-in installer, and the stand-in flash tool asks for a shutdown. sample_window.sh
# installs three updates and takes the screenshots; then a download is cancelled, a missing
# package fails, and the window is closed during a download.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
server_dir=$(cd "$1" && pwd)
mkdir -p "$2" "$3"
work=$(cd "$2" && pwd)
shots=$(cd "$3" && pwd)
source "$here/sample_window.sh"
build=$sample_build
run=$work/run
port=$(sed -n 's/^trusted=//p' "$server_dir/server.ports")
patch=/pub/Varnik/Patchline/Patch
packages=(KelvoSampleWindow_Tool_1.1.zip KelvoSampleWindow_KB5005033.zip KelvoSampleWindow_BIOS_200.zip)
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KelvoSampleWindowTool'
varnik='HKLM\Software\Varnik'
reg32() { wine reg "$@" /reg:32 >/dev/null 2>&1; }
drivers() { ls "$WINEPREFIX"/drive_c/windows/{system32,syswow64}/drivers/5517_VarnikCorp_* 2>/dev/null || true; }

passed=0
failed=0
check() { # check WHAT COMMAND...
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "sample_window_test: FAILED: $what" >&2
  fi
}
has() { grep -qxF -- "$2" "$1"; }               # has FILE LINE
matches() { grep -qxE -- "$2" "$1"; }           # matches FILE REGEX
rows() { sed -n "s/^$1\t//p" "$2"; }            # rows KIND FILE
status_is() { [ "$(rows status "$1")" = "$2" ]; }
png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; }

# What the run adds to the shared prefix goes again, whatever happens.
had_varnik=0
reg32 query "$varnik" && had_varnik=1
drivers_before=$(drivers)
cleanup() {
  sample_stop
  sample_stop_display
  reg32 delete "$uninstall" /f || true
  if [ "$had_varnik" = 0 ]; then
    reg32 delete "$varnik" /f || true
  else
    reg32 delete "$varnik\\Hotfix\\KB5005033" /f || true
  fi
  local f
  for f in $(drivers); do grep -qxF "$f" <<<"$drivers_before" || rm -f "$f"; done
  for f in "${packages[@]}"; do rm -f "$server_dir/root/$f"; done
}
trap cleanup EXIT

rm -rf "${work:?}"/* && mkdir -p "$run/Varnik Update"
rm -f "$shots"/sample-*.png
cp "$build/bin/KelvoLIB.dll" "$run/"
cp "$build/bin/FlashStep.exe" "$run/Varnik Update/"
{
  printf '[Deployment]\r\n'
  grep -E '^(FilePassword|KeyContainer)=' "$root/samples/KelvoLIB.ini" | tr -d '\r' | sed 's/$/\r/'
  printf 'SettleDelayMs=0\r\n'
} >"$run/KelvoLIB.ini"

python3 - "$build/bin/kelvo_installer.exe" "$server_dir/root" "${packages[@]}" <<'EOF'
import sys, zipfile
installer, folder, tool, hotfix, bios = sys.argv[1:]
def pack(name, members):
    with zipfile.ZipFile(f"{folder}/{name}", "w", zipfile.ZIP_DEFLATED) as z:
        for member, data in members:
            z.writestr(member, data)
setup = open(installer, "rb").read()
pack(tool, [("setup.exe", setup), ("readme.txt", "Sample Tool 1.1\r\n")])
pack(hotfix, [("setup.exe", setup)])
pack(bios, [("BIOS200.bin", bytes(range(256)) * 1024)])
EOF

os='Win2K,WinXP,Win2003,WinXP(64),Vista,Vista(64),Win7,Win7(64),Win8,Win8(64),Win8_1,Win8_1(64),Win10,Win10(64)'
cat >"$work/catalogue.xml" <<EOF
<?xml version="1.0" encoding="UTF-16"?>
<product name="Kelvo Sample Board">
  <item title="Sample Tool">
    <type>AP</type>
    <os>$os</os>
    <version>1.1</version>
    <zip-path>$patch/${packages[0]}</zip-path>
    <execute>%CURDIR%\\setup.exe%%/quiet</execute>
    <index>1</index>
    <description lang="1033" title="Sample Tool 1.1">Starts faster.</description>
  </item>
  <item title="KB5005033">
    <type>Hotfix</type>
    <os>$os</os>
    <version>1</version>
    <zip-path>$patch/${packages[1]}</zip-path>
    <execute>%CURDIR%\\setup.exe%%/quiet /norestart</execute>
    <index>2</index>
    <description lang="1033" title="Security update KB5005033">Security update for the print spooler.</description>
  </item>
  <item title="LAN Driver">
    <type>driver</type>
    <os>$os</os>
    <version>10.50.0.0</version>
    <hwid version="10.50.0.0" date="03/01/2021">PCI\\VEN_7E57&amp;DEV_0001</hwid>
    <zip-path>$patch/KelvoSampleWindow_LAN.zip</zip-path>
    <execute>Setup.exe</execute>
    <index>3</index>
    <description lang="1033" title="LAN driver 10.50">For a device this machine does not have.</description>
  </item>
  <item title="BIOS">
    <type>BIOS</type>
    <os>$os</os>
    <version>2.00</version>
    <zip-path>$patch/${packages[2]}</zip-path>
    <execute>BIOS200.bin</execute>
    <index>4</index>
    <reboot>1</reboot>
    <downgradable>1</downgradable>
    <description lang="1033" title="BIOS 2.00">Firmware for the sample board.</description>
  </item>
  <item title="Recovery Image">
    <version>1.0</version>
    <os>$os</os>
    <zip-path>/trickle</zip-path>
    <execute>%CURDIR%\\setup.exe</execute>
    <index>5</index>
    <description lang="1033" title="Recovery image">A download that takes its time.</description>
  </item>
  <item title="Manuals">
    <version>2.0</version>
    <os>$os</os>
    <zip-path>$patch/KelvoSampleWindow_Manuals_2.0.zip</zip-path>
    <execute>%CURDIR%\\setup.exe</execute>
    <index>6</index>
    <description lang="1033" title="Manuals 2.0">A package the server does not have.</description>
  </item>
</product>
EOF
python3 "$root/samples/encipher.py" container --ini "$root/samples/KelvoLIB.ini" "$work/catalogue.xml" "$run/catalogue.ide"
reg32 add "$uninstall" /v DisplayName /d "Sample Tool" /f
reg32 add "$uninstall" /v DisplayVersion /d "1.0" /f

# The whole show as the main job runs it, with the flash tool asking for a shutdown.
code=0
KELVO_FLASHSTEP_SYSTEMFLAG=4 KELVO_SAMPLE_SHOTS=$shots \
  KELVO_SAMPLE_INSTALL="Sample Tool 1.1|Security update KB5005033|BIOS 2.00" \
  bash "$here/sample_window.sh" "$run" catalogue.ide "Kelvo Sample Board" "https://127.0.0.1:$port" || code=$?
check "sample_window.sh ends with success (exit $code)" [ "$code" = 0 ]
check "PatchServer is set in KelvoLIB.ini" has "$run/KelvoLIB.ini" "PatchServer=https://127.0.0.1:$port"

list=$run/sample-list.txt
installed=$run/sample-installed.txt
check "the list holds the five updates that apply, with the installed version" \
  [ "$(rows update "$list")" = "$(printf '%s\t%s\t%s\t%s\n' 'Sample Tool 1.1' Application 1.1 1.0 \
    'Security update KB5005033' Hotfix 1 - 'BIOS 2.00' Firmware 2.00 - 'Recovery image' Other 1.0 - \
    'Manuals 2.0' Other 2.0 -)" ]
check "the status says how many apply" status_is "$list" "5 updates apply to this machine."
check "Install is enabled and Cancel is not while idle" \
  eval 'has "$list" "install	enabled" && has "$list" "cancel	disabled"'
check "the history starts empty" [ -z "$(rows history "$list")" ]

check "the status reports the three installations and the firmware's shutdown" status_is "$installed" \
  "3 updates installed. The machine shuts down by itself to finish the firmware update."
when='[0-9]{4}/[0-9]{2}/[0-9]{2}\t[0-9]{2}:[0-9]{2}:[0-9]{2}'
check "the history lists the three installations, newest first" \
  [ "$(rows history "$installed" | sed -E "s|^$when\t||")" = "$(printf 'Installed\t%s\n' 'BIOS 2.00' \
    'Security update KB5005033' 'Sample Tool 1.1')" ]
check "the installed hotfix is no longer offered" \
  [ "$(rows update "$installed" | cut -f1)" = "$(printf '%s\n' 'Sample Tool 1.1' 'BIOS 2.00' 'Recovery image' 'Manuals 2.0')" ]
check "the flash steps filled the progress bar" has "$installed" "progress	100"
check "the installers ran in their package folders" eval \
  'grep -q "^start	setup.exe	/quiet	.*Temp.1	.*Temp.1	" "$run/Temp/1/installer.log" &&
   grep -q "^start	setup.exe	/quiet /norestart	" "$run/Temp/2/installer.log"'
check "the flash tool ran its four steps" \
  [ "$(cut -f1 "$run/Varnik Update/FlashStep.log" | cut -d' ' -f1 | tr -d '\r' | tr '\n' ' ')" = \
    "-GetFileInfo -GetROMInfo -GetBlocks -FlashBIOS " ]
check "both screenshots are PNG files in the shots folder" \
  eval 'png "$shots/sample-list.png" && png "$shots/sample-installed.png"'

# Cancel during a download, a package the server does not have, then a close during a
# download: the window waits for DownloadFile to return, and none leaves a history entry.
sample_start_display
sample_start "$run" catalogue.ide "Kelvo Sample Board"
code=0
sample_probe wait-idle 300 >"$work/cancel-idle.txt" || code=$?
check "the second window becomes idle" [ "$code" = 0 ]
code=0
sample_probe start 120 "Recovery image" >"$work/downloading.txt" || code=$?
check "the long download gets under way with Cancel enabled" \
  eval '[ "$code" = 0 ] && has "$work/downloading.txt" "cancel	enabled" &&
        status_is "$work/downloading.txt" "Downloading Recovery image..."'
sample_shot "$work/downloading.txt" "$shots/sample-downloading.png"
code=0
sample_probe cancel 60 >"$work/cancelled.txt" || code=$?
check "Cancel ends the download and the window is idle again" [ "$code" = 0 ]
check "the status says the run was cancelled" status_is "$work/cancelled.txt" "Cancelled: 0 updates installed."
check "a cancelled download leaves no history entry" [ "$(rows history "$work/cancelled.txt" | wc -l)" = 3 ]
check "the cancelled update is still offered" eval 'rows update "$work/cancelled.txt" | grep -q "^Recovery image	"'
code=0
sample_probe install 120 "Manuals 2.0" >"$work/missing.txt" || code=$?
check "a package the server does not have ends its run" [ "$code" = 0 ]
check "the status says why its download failed" status_is "$work/missing.txt" \
  "0 updates installed, 1 failed. Manuals 2.0: the download failed: the server refused the request (0x80000007)."
code=0
sample_probe start 120 "Recovery image" >/dev/null || code=$?
check "the long download gets under way again" [ "$code" = 0 ]
code=0
sample_probe close 60 || code=$?
check "closing during a download closes the window" [ "$code" = 0 ]
ended=0
for _ in $(seq 1 300); do
  kill -0 "$sample_pid" 2>/dev/null || { ended=1; break; }
  sleep 0.1
done
check "KelvoSample.exe ends once the window has closed" [ "$ended" = 1 ]
check "log.xml still holds the three installations" \
  [ "$(iconv -f UTF-16 -t UTF-8 "$run/log.xml" | grep -c '<log ')" = 3 ]

echo "sample window: $passed passed, $failed failed"
[ "$failed" = 0 ]
