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

. "$src/tests/target_lua.sh"
build_target_lua "$version" "$target"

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
