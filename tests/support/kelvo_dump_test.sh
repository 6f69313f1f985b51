#!/usr/bin/env bash
# kelvo identity --from-dump on dumps that dmidecode itself writes: the sample machine's
# memory image (samples/smbios_dump.py --memory) goes through `dmidecode --dump-bin`, and
# kelvo's texts must be dmidecode's own for the same dump. The build's sample dump must be
# byte for byte what dmidecode writes, and the raw GetSystemFirmwareTable layout of the same
# machine must give the same texts.
#   kelvo_dump_test.sh WORK_DIR KELVO_EXE SAMPLE_DUMP
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1
kelvo=$2
sample=$3
script="$here/../../samples/smbios_dump.py"
rm -rf "$work" && mkdir -p "$work"
win() { printf 'Z:%s' "$1" | tr / '\\'; }
fail() { echo "kelvo_dump_test: $*" >&2; exit 1; }
# /usr/sbin is not on an ordinary user's path.
dmidecode=$(command -v dmidecode || echo /usr/sbin/dmidecode)

# The four texts of kelvo's output, one a line: model, board product, family, firmware version.
kelvo_texts() {
  "$here/../../scripts/wine-run.sh" "$kelvo" identity --from-dump "$(win "$1")" </dev/null >"$1.out" 2>&1 ||
    fail "kelvo refused $(basename "$1"): $(cat "$1.out")"
  tr -d '\r' <"$1.out" | sed -n -E 's/^(Model|Board product|Family|Firmware version): *//p'
}

dmidecode_texts() {
  local keyword
  for keyword in system-product-name baseboard-product-name system-family bios-version; do
    "$dmidecode" --from-dump "$1" -s "$keyword"
  done
}

expected=$(printf '%s\n' "Model X" "VX-B450" "Kelvo Desktop" "1.05")
for layout in dmidecode dmidecode3; do
  python3 "$script" --layout "$layout" --memory "$work/$layout.img"
  "$dmidecode" -q --no-sysfs --dev-mem "$work/$layout.img" --dump-bin "$work/$layout.bin" >/dev/null
  [ "$(dmidecode_texts "$work/$layout.bin")" = "$expected" ] ||
    fail "dmidecode reads other texts from its $layout dump: $(dmidecode_texts "$work/$layout.bin" | tr '\n' '|')"
  [ "$(kelvo_texts "$work/$layout.bin")" = "$expected" ] ||
    fail "kelvo reads other texts than dmidecode from the $layout dump: $(kelvo_texts "$work/$layout.bin" | tr '\n' '|')"
done
cmp -s "$sample" "$work/dmidecode.bin" || fail "the sample $sample is not the dump dmidecode writes"

python3 "$script" --layout rsmb "$work/rsmb.bin"
[ "$(kelvo_texts "$work/rsmb.bin")" = "$expected" ] || fail "the raw table gives other texts"
echo "kelvo identity --from-dump: dmidecode's dumps of SMBIOS 2.8 and 3.2, and the raw table, agree"
