#!/usr/bin/env bash
# The release package as a front-end author unpacks it: its files; the stripped programs whose
# debug information gdb finds only through their debug links; the settings template; the
# version resources read back under Wine; kelvo.exe running; and a C program that links
# against each import library (mingw's ld with libKelvoLIB.dll.a, an MSVC-style link by
# lld-link with KelvoLIB.lib) and calls through it under Wine.
#   package_test.sh ZIP WORK_DIR VERSION_TEST_EXE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
zip=$1
work=$2
version_test=$3
name=$(basename "$zip" .zip)
pkg="$work/$name"
failures=0
fail() { echo "package_test: $*" >&2; failures=$((failures + 1)); }
wine_run() { "$source_dir/scripts/wine-run.sh" "$@" </dev/null; }

rm -rf "$work" && mkdir -p "$work"
(cd "$work" && cmake -E tar xf "$zip")

# The files, and nothing else.
expected="./GUIDE.md
./bin/KelvoLIB.dll
./bin/KelvoLIB.ini
./bin/kelvo.exe
./debug/KelvoLIB.dll.debug
./debug/kelvo.exe.debug
./include/KelvoLIB.h
./lib/KelvoLIB.def
./lib/KelvoLIB.lib
./lib/libKelvoLIB.dll.a"
actual=$(cd "$pkg" && find . -type f | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "the package holds other files:"$'\n'"$actual"
cmp -s "$pkg/include/KelvoLIB.h" "$source_dir/include/KelvoLIB.h" || fail "include/KelvoLIB.h is not the header"
cmp -s "$pkg/lib/KelvoLIB.def" "$source_dir/src/frame/KelvoLIB.def" || fail "lib/KelvoLIB.def is not the .def"

# Stripped programs: no debug sections or symbols of their own; gdb finds functions and their
# source only through the debug link, and only with the debug file whose CRC the link holds.
for program in KelvoLIB.dll:DownloadFile@12 kelvo.exe:wmain; do
  file=${program%%:*} function=${program#*:}
  if i686-w64-mingw32-objdump -h "$pkg/bin/$file" | grep -q '\.debug_'; then fail "bin/$file keeps debug sections"; fi
  i686-w64-mingw32-objdump -h "$pkg/bin/$file" | grep -q '\.gnu_debuglink' || fail "bin/$file has no debug link"
  i686-w64-mingw32-nm "$pkg/bin/$file" 2>&1 | grep -q 'no symbols' || fail "bin/$file keeps its symbols"
  mkdir -p "$work/gdb-alone" "$work/gdb-linked"
  cp "$pkg/bin/$file" "$work/gdb-alone/"
  cp "$pkg/bin/$file" "$pkg/debug/$file.debug" "$work/gdb-linked/"
  query=(gdb -nx -batch -ex "info functions ^${function%@*}")
  if "${query[@]}" "$work/gdb-alone/$file" 2>&1 | grep -q "${function}("; then
    fail "gdb finds $function in bin/$file without its debug file"
  fi
  "${query[@]}" "$work/gdb-linked/$file" 2>&1 | grep -q "${function}(" ||
    fail "gdb does not find $function through the debug link of bin/$file"
done

# The settings template: every key the library reads, documented, with no value, in the CR LF
# lines of a Windows text file.
ini="$pkg/bin/KelvoLIB.ini"
grep -q $'\r$' "$ini" && ! grep -qv $'\r$' "$ini" || fail "bin/KelvoLIB.ini does not end its lines in CR LF"
plain_ini=$(tr -d '\r' <"$ini")
grep -qx '\[Deployment\]' <<<"$plain_ini" || fail "bin/KelvoLIB.ini has no [Deployment] section"
keys=$(grep -rhoE 'ReadSetting\(L"[A-Za-z0-9]+"\)' "$source_dir/src" | sed -E 's/.*L"([^"]+)".*/\1/' | sort -u)
[ -n "$keys" ] || fail "no setting found in the sources"
for key in $keys; do
  grep -qx "$key=" <<<"$plain_ini" || fail "bin/KelvoLIB.ini lacks an empty $key="
  grep -q "^; $key: " <<<"$plain_ini" || fail "bin/KelvoLIB.ini does not document $key"
done
if grep -qE '^[A-Za-z0-9]+=.+' <<<"$plain_ini"; then fail "bin/KelvoLIB.ini holds a value"; fi
[ -s "$pkg/GUIDE.md" ] || fail "GUIDE.md is empty"

# The version resources of the packaged programs, through the system's version API.
cp "$version_test" "$pkg/bin/version_test.exe"
wine_run "$pkg/bin/version_test.exe" >"$work/version.log" 2>&1 ||
  fail "the version resources of the packaged programs: $(cat "$work/version.log")"
rm "$pkg/bin/version_test.exe"
wine_run "$pkg/bin/kelvo.exe" help >"$work/kelvo-help.log" 2>&1 && grep -q 'usage: kelvo' "$work/kelvo-help.log" ||
  fail "the packaged kelvo.exe does not run: $(cat "$work/kelvo-help.log")"

# A C program against each import library. Its references come from the package's .def, so
# every export is bound by name at load, through the header's declarations.
probe="$work/probe"
mkdir -p "$probe"
sed -n -E 's/^[[:space:]]+([A-Za-z0-9_]+)@[0-9]+[[:space:]]+@[0-9]+.*/KELVO_PROBE_EXPORT(\1)/p' "$pkg/lib/KelvoLIB.def" \
  >"$probe/package_probe_exports.h"
count=$(wc -l <"$probe/package_probe_exports.h")
[ "$count" -gt 0 ] || fail "no export read from lib/KelvoLIB.def"
cflags=(-I"$pkg/include" -I"$probe" -DKELVO_EXPORT_COUNT="$count")

i686-w64-mingw32-gcc-win32 -std=c99 -Wall -Wextra -Werror "${cflags[@]}" "$here/package_probe.c" -o "$pkg/bin/probe_mingw.exe" \
  -L"$pkg/lib" -lKelvoLIB -static-libgcc -Wl,--fatal-warnings >"$work/mingw.log" 2>&1 ||
  fail "mingw cannot build against libKelvoLIB.dll.a: $(cat "$work/mingw.log")"

# The front end that GUIDE.md walks through builds against the package as it stands.
tr -d '\r' <"$pkg/GUIDE.md" | awk '/^```c$/ { code = 1; next } /^```$/ { code = 0 } code' >"$probe/guide_frontend.c"
if [ -s "$probe/guide_frontend.c" ]; then
  cat >>"$probe/guide_frontend.c" <<'C'
static int Every(const CUpdateItem* item) { return item != NULL; }
static void Nothing(const CLogItem* record) { (void)record; }
int main(void) {
  RunUpdates(NULL, L"catalogue.ide", L"Model X", L"https://updates.example", Every, Nothing);
  return 0;
}
C
  i686-w64-mingw32-gcc-win32 -std=c99 -Wall -Wextra -Werror -I"$pkg/include" "$probe/guide_frontend.c" \
    -o "$probe/guide_frontend.exe" -L"$pkg/lib" -lKelvoLIB >"$work/guide.log" 2>&1 ||
    fail "the front end of GUIDE.md does not build: $(cat "$work/guide.log")"
else
  fail "GUIDE.md shows no C front end"
fi

# MSVC's conventions: clang makes an MSVC object (there is no Windows SDK on Debian: mingw-w64's
# headers stand in, which under clang's MSVC mode want _X86_ and GNU C); lld-link links it
# without any C runtime against KelvoLIB.lib and a kernel32.lib made like it.
printf 'LIBRARY kernel32.dll\nEXPORTS\n  ExitProcess@4\n  lstrcmpW@8\n' >"$probe/kernel32.def"
llvm-dlltool -m i386 -k -d "$probe/kernel32.def" -l "$probe/kernel32.lib"
{ clang --target=i686-pc-windows-msvc -isystem /usr/share/mingw-w64/include -D_X86_ -fgnuc-version=4.2.1 \
    -Wall -Wextra -Werror -O1 -DKELVO_PROBE_NO_CRT "${cflags[@]}" -c "$here/package_probe.c" -o "$probe/probe.obj" &&
  lld-link /nologo /entry:mainCRTStartup /subsystem:console /nodefaultlib /out:"$pkg/bin/probe_msvc.exe" \
    "$probe/probe.obj" "$pkg/lib/KelvoLIB.lib" "$probe/kernel32.lib"; } >"$work/msvc.log" 2>&1 ||
  fail "an MSVC-style link against KelvoLIB.lib fails: $(cat "$work/msvc.log")"

for exe in probe_mingw probe_msvc; do
  [ -f "$pkg/bin/$exe.exe" ] || continue
  # The loader is asked for the plain names, as the DLL exports them.
  imports=$(i686-w64-mingw32-objdump -p "$pkg/bin/$exe.exe" | sed -n '/DLL Name: KelvoLIB.dll/,/^$/p')
  [ "$(grep -cE '^[[:space:]]*[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+[A-Za-z0-9_]+$' <<<"$imports")" = "$count" ] ||
    fail "$exe imports other names than the $count plain exports:"$'\n'"$imports"
  code=0
  (cd "$pkg/bin" && wine_run "./$exe.exe") >"$work/$exe.log" 2>&1 || code=$?
  [ "$code" = 0 ] || fail "$exe.exe ends with $code (10: an export not bound, 11..13: a call's result)"
done

if [ "$failures" = 0 ]; then
  echo "package_test: $name holds its $count exports, import libraries for mingw and MSVC, version resources and debug files"
fi
exit $((failures > 0))
