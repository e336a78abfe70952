#!/bin/sh
# The module built for another Linux (a toolchain file in cmake/) against a Lua built for it from
# Debian's source package, run under qemu-user: the driver's report must match the native
# module's under the same Lua byte for byte (on big-endian s390x, every byte-order branch of the
# module is used).
#   driver_cross_test.sh SOURCE_DIR BUILD_DIR TARGET VERSION NATIVE_LUA   (VERSION: 5.1 or 5.4)
set -eu
src=$1 target=$3 version=$4 lua=$5
out=$2/$target-driver-$version
arch=${target%%-*}
mkdir -p "$out"
cd "$out"

if [ ! -x lua/lua ]; then
  rm -rf lua lua-src && mkdir lua lua-src
  (cd lua-src && apt-get source -qq --download-only "lua$version" >/dev/null 2>&1) ||
    { echo "apt-get source lua$version failed: a deb-src line is needed (make test-deps adds one)"
      exit 1; }
  tar -xzf lua-src/lua"$version"_*.orig.tar.gz -C lua-src
  lsrc=$(echo lua-src/lua-"$version"*/src)
  core=$(ls "$lsrc"/*.c | grep -v -e '/luac\.c$' -e '/print\.c$')
  compiler=$target-gcc
  command -v "$compiler" >/dev/null || compiler="clang --target=$target"
  # The interpreter exports Lua's API, which the module takes from it when loaded.
  $compiler -O2 -w -DLUA_USE_POSIX -DLUA_USE_DLOPEN -Wl,-E -o lua/lua $core -lm -ldl
  mkdir -p lua/include
  cp "$lsrc/lua.h" "$lsrc/luaconf.h" "$lsrc/lualib.h" "$lsrc/lauxlib.h" lua/include/
fi

cmake -Wno-dev -S "$src" -B csv -DCMAKE_TOOLCHAIN_FILE="$src/cmake/$target.cmake" -DLUA="$version" \
  -DLUA_INCLUDE_DIR="$out/lua/include" -DCSV_TESTS=OFF -DCSV_BENCH=OFF -DCSV_WERROR=ON >/dev/null
cmake --build csv -j "$(nproc)" --target csv >/dev/null
cmake -Wno-dev -S "$src" -B native -DLUA="$version" -DCSV_TESTS=OFF -DCSV_BENCH=OFF >/dev/null
cmake --build native -j "$(nproc)" --target csv >/dev/null

rm -rf run-native run-target && mkdir run-native run-target
cp "$src/tests/windows/driver.lua" run-native/
cp "$src/tests/windows/driver.lua" run-target/
(cd run-native && "$lua" -e "package.cpath = '$out/native/?.so;' .. package.cpath" \
  driver.lua report.txt)
(cd run-target && qemu-"$arch" -L /usr/"$target" -E LD_LIBRARY_PATH=/usr/"$target"/lib \
  "$out/lua/lua" -e "package.cpath = '$out/csv/?.so;' .. package.cpath" driver.lua report.txt)
cmp run-native/report.txt run-target/report.txt
echo "$target under qemu, Lua $version: $(wc -l <run-native/report.txt) report lines identical" \
  "to the native run's"
