#!/usr/bin/env bash
# Prepares a Debian 12 machine for building and testing KelvoLIB: system packages, the
# dependency sources for the cross build, nothing else. Safe to run again: it installs only
# what is missing.
set -euo pipefail

CACHE_DIR="${KELVO_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvo-deps}"

packages=(
  cmake ninja-build make pkg-config python3 curl openssl dpkg-dev unzip gdb nginx-light
  g++-mingw-w64-i686-win32 gcc-mingw-w64-i686-win32 binutils-mingw-w64-i686
  libz-mingw-w64-dev zlib1g-dev libminizip-dev libpugixml-dev doctest-dev
  clang libclang-rt-14-dev lld llvm dmidecode
  wine wine64 wine32:i386
  xvfb x11-apps netpbm fonts-wine
)

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  need_update=1
fi

# Source packages need a deb-src entry for the same archive the machine already uses.
has_src() {
  grep -rqsE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null ||
    grep -rqsE '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources 2>/dev/null
}
if ! has_src; then
  out=/etc/apt/sources.list.d/kelvo-deb-src.sources
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    # Copy each stanza whose Types line names deb, as deb-src.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
      /(^|\n)Types:[^\n]*[ \t]deb([ \t]|\n|$)/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >>"$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list | sed -E 's/^([[:space:]]*)deb /\1deb-src /' >"$tmp.list" || true
    [ -s "$tmp.list" ] && as_root cp "$tmp.list" /etc/apt/sources.list.d/kelvo-deb-src.list
    rm -f "$tmp.list"
  fi
  [ -s "$tmp" ] && as_root cp "$tmp" "$out"
  rm -f "$tmp"
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ "$need_update" = 1 ] || [ ! -d "$CACHE_DIR/pugixml" ] || [ ! -d "$CACHE_DIR/minizip" ]; then
  as_root apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Sources compiled into the cross build: pugixml and zlib's minizip.
fetch_source() { # name, wanted dir under cache, subdir inside source tree
  local name=$1 dest=$2 sub=$3
  [ -d "$CACHE_DIR/$dest" ] && return 0
  local work
  work=$(mktemp -d)
  # The newest version can be missing from a mirror; fall back to the older ones it lists.
  local v ok=0
  for v in "" $(apt-cache showsrc "$name" | awk '/^Version:/ { print $2 }' | sort -ru); do
    rm -f "$work"/*
    if (cd "$work" && apt-get source --download-only -qq "$name${v:+=$v}" >/dev/null 2>&1); then
      ok=1
      break
    fi
  done
  [ "$ok" = 1 ] || { echo "setup: cannot fetch the source package $name" >&2; return 1; }
  (cd "$work" && dpkg-source --no-check -x ./*.dsc src >/dev/null)
  mkdir -p "$CACHE_DIR"
  cp -r "$work/src/$sub" "$CACHE_DIR/$dest.tmp"
  mv "$CACHE_DIR/$dest.tmp" "$CACHE_DIR/$dest"
  rm -rf "$work"
}
fetch_source pugixml pugixml src
fetch_source zlib minizip contrib/minizip
echo "setup: dependencies ready in $CACHE_DIR"
