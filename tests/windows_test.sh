#!/bin/sh
# The module for 64-bit Windows, cross-compiled with MinGW-w64 against a Lua 5.1 built from
# Debian's source package, run under wine: the unit tests must pass, the driver's report must
# match the native module's byte for byte, and csv.dll must export luaopen_csv alone and link
# against lua51.dll.
#   windows_test.sh SOURCE_DIR BUILD_DIR NATIVE_MODULE LUA5.1 WINE64
set -eu
src=$1 out=$2/windows native=$3 lua=$4 wine=$5
cross=x86_64-w64-mingw32
mkdir -p "$out"
cd "$out"

if [ ! -f lua/lua.exe ]; then
  rm -rf lua lua-src && mkdir lua lua-src
  (cd lua-src && apt-get source -qq --download-only lua5.1 >/dev/null 2>&1) ||
    { echo "apt-get source lua5.1 failed: a deb-src line is needed (make test-deps adds one)"; exit 1; }
  tar -xzf lua-src/lua5.1_*.orig.tar.gz -C lua-src
  lsrc=$(echo lua-src/lua-5.1*/src)
  core=$(ls "$lsrc"/*.c | grep -v -e '/lua\.c$' -e '/luac\.c$' -e '/print\.c$')
  "$cross-gcc-posix" -O2 -DLUA_BUILD_AS_DLL -shared -o lua/lua51.dll $core \
    -Wl,--out-implib,lua/liblua51.a
  "$cross-gcc-posix" -O2 -o lua/lua.exe "$lsrc/lua.c" -Llua -llua51
  mkdir -p lua/include
  cp "$lsrc/lua.h" "$lsrc/luaconf.h" "$lsrc/lualib.h" "$lsrc/lauxlib.h" lua/include/
fi

cmake -S "$src" -B csv -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
  -DLUA_INCLUDE_DIR="$out/lua/include" -DLUA_LIBRARY="$out/lua/liblua51.a" \
  -DCSV_TESTS=ON -DCSV_BENCH=OFF -DCSV_WERROR=ON >/dev/null
cmake --build csv -j "$(nproc)" --target csv unit_tests >/dev/null

exports=$("$cross-objdump" -p csv/csv.dll | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed 1d | awk 'NF {print $NF}')
[ "$exports" = luaopen_csv ] || { echo "csv.dll exports: $exports"; exit 1; }
"$cross-objdump" -p csv/csv.dll | grep -q 'DLL Name: lua51.dll' ||
  { echo "csv.dll does not link against lua51.dll"; exit 1; }

(cd csv/tests && WINEPREFIX="$out/wine" WINEDEBUG=-all "$wine" unit_tests.exe >unit.log 2>&1) ||
  { cat csv/tests/unit.log; exit 1; }
echo "windows unit tests under wine: $(grep -a 'PASSED' csv/tests/unit.log | tr -d '[]=')"

rm -rf run-native run-windows && mkdir run-native run-windows
cp "$src/tests/windows/driver.lua" run-native/
cp "$src/tests/windows/driver.lua" csv/csv.dll lua/lua51.dll lua/lua.exe run-windows/
(cd run-native && "$lua" -e "package.cpath = '$(dirname "$native")/?.so;' .. package.cpath" \
  driver.lua report.txt)
(cd run-windows && WINEPREFIX="$out/wine" WINEDEBUG=-all "$wine" lua.exe driver.lua report.txt \
  >wine.log 2>&1) || { cat run-windows/wine.log; exit 1; }
cmp run-native/report.txt run-windows/report.txt
echo "windows under wine: $(wc -l <run-native/report.txt) report lines identical to Linux's"
