#!/usr/bin/env bash
# Makes the release package for front-end authors: build/windows/package/KelvoLIB-<version>.zip
# with the stripped KelvoLIB.dll and kelvo.exe (their debug information in separate files
# linked by debug links), include/KelvoLIB.h, the module-definition file, the import
# libraries for mingw and MSVC, the KelvoLIB.ini template and the guide (package/GUIDE.md).
# Does all set-up itself on a fresh Debian 12 machine; safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
echo "== Windows build and package"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" --target kelvo_package >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
zip=build/windows/package/KelvoLIB-$version.zip
unzip -l "$zip"
sha256sum "$zip"
echo "package: $PWD/$zip"
