#!/usr/bin/env bash
# Assembles the release package from a finished Windows build (run by the build's
# kelvo_package target; scripts/package.sh is the command for people):
#   assemble.sh ZIP DLL EXE DEF MINGW_IMPORT_LIB MSVC_IMPORT_LIB HEADER INI GUIDE
# ZIP is ../KelvoLIB-<version>.zip of a folder of the same name, which holds
#   bin/      KelvoLIB.dll and kelvo.exe, stripped, each with a debug link to its debug file;
#             the KelvoLIB.ini template
#   debug/    KelvoLIB.dll.debug, kelvo.exe.debug: their debug information (DWARF, symbols)
#   include/  KelvoLIB.h
#   lib/      KelvoLIB.def; libKelvoLIB.dll.a for mingw and KelvoLIB.lib for MSVC, the
#             build's import libraries made from KelvoLIB.def (cmake/ImportLibraries.cmake)
#   GUIDE.md  the front-end author's guide
set -euo pipefail
zip=$1 dll=$2 exe=$3 def=$4 mingw_lib=$5 msvc_lib=$6 header=$7 ini=$8 guide=$9
name=$(basename "$zip" .zip)
out=$(cd "$(dirname "$zip")" && pwd)
stage="$out/$name"

rm -rf "$stage" "$zip"
mkdir -p "$stage/bin" "$stage/debug" "$stage/include" "$stage/lib"

# The program without its debug information and symbols, and a debug link (the debug file's
# name and CRC) by which a debugger finds them in the separate file.
split_debug() {
  local program=$1 file
  file=$(basename "$program")
  i686-w64-mingw32-objcopy --only-keep-debug "$program" "$stage/debug/$file.debug"
  i686-w64-mingw32-objcopy --strip-all --add-gnu-debuglink="$stage/debug/$file.debug" "$program" "$stage/bin/$file"
}
split_debug "$dll"
split_debug "$exe"

cp "$def" "$stage/lib/KelvoLIB.def"
cp "$mingw_lib" "$stage/lib/libKelvoLIB.dll.a"
cp "$msvc_lib" "$stage/lib/KelvoLIB.lib"

cp "$header" "$stage/include/KelvoLIB.h"
# Text files in Windows' CR LF lines, which every editor there shows as lines.
sed 's/\r*$/\r/' "$ini" >"$stage/bin/KelvoLIB.ini"
sed 's/\r*$/\r/' "$guide" >"$stage/GUIDE.md"

(cd "$out" && cmake -E tar cf "$zip" --format=zip "$name")
echo "package: $zip"
