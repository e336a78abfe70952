#!/bin/sh
# The unit tests built for another Linux (a toolchain file in cmake/) and run under qemu-user:
#   cross_test.sh SOURCE_DIR BUILD_DIR TARGET     (TARGET: aarch64-linux-gnu, s390x-linux-gnu)
set -eu
src=$1 out=$2/$3
cmake -Wno-dev -S "$src" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/$3.cmake" \
  -DLUA_INCLUDE_DIR=/usr/include/lua5.1 -DCSV_WERROR=ON -DCSV_BENCH=OFF >/dev/null
cmake --build "$out" -j "$(nproc)" --target unit_tests >/dev/null
cd "$out"
ctest -j "$(nproc)" --output-on-failure >ctest.log 2>&1 || { cat ctest.log; exit 1; }
echo "$3 under qemu: $(grep 'tests passed' ctest.log)"
