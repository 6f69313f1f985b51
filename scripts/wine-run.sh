#!/usr/bin/env bash
# Runs one Windows program of the build under Wine, in the build's private prefix.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$here/build/windows/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=d;mshtml=d}"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
exec wine "$@"
