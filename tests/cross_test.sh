#!/bin/sh
# The unit tests built for another Linux (a toolchain file in cmake/: g++-TRIPLE, or clang with the
# target's libraries) and run under qemu-user, and the Lua suite there too in the target's test
# host, when the target's Lua 5.1, lua-system and lua-filesystem are installed beside the
# machine's (Debian multiarch):
#   cross_test.sh SOURCE_DIR BUILD_DIR TARGET     (TARGET: aarch64-linux-gnu, s390x-linux-gnu)
#                                                 the unit tests; the test host built
#   cross_test.sh SOURCE_DIR BUILD_DIR TARGET BUSTED_ARGS...   part of the Lua suite in that host
set -eu
src=$1 out=$2/$3 target=$3
arch=${3%%-*}
if [ $# -ge 4 ]; then
  [ -x "$out/csv_host_qemu" ] || { echo "no test host for $3: left out"; exit 0; }
  shift 3
  cd "$src"
  log=$out/$(echo "$*" | tr -c 'a-z0-9_\n' _).log
  CSV_LUA="$out/csv_host_qemu" "$out/csv_host_qemu" tests/host/run_busted.lua \
    --config-file=.busted "$@" >"$log" 2>&1 || { cat "$log"; exit 1; }
  echo "$target under qemu: $(grep -a 'successes' "$log")"
  exit 0
fi
rm -f "$out/csv_host_qemu"
cmake -Wno-dev -S "$src" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/$3.cmake" \
  -DLUA_INCLUDE_DIR=/usr/include/lua5.1 -DCSV_WERROR=ON -DCSV_BENCH=OFF >/dev/null
cmake --build "$out" -j "$(nproc)" --target unit_tests >/dev/null
cd "$out"
ctest -j "$(nproc)" --output-on-failure >ctest.log 2>&1 || { cat ctest.log; exit 1; }
echo "$3 under qemu: $(grep 'tests passed' ctest.log)"

[ -e "/usr/lib/$3/liblua5.1.so" ] || { echo "no Lua 5.1 for $3: the Lua suite is left out"; exit 0; }
cmake --build "$out" -j "$(nproc)" --target csv_host >/dev/null
printf '#!/bin/sh\nexec qemu-%s -L / "%s/tests/csv_host" "$@"\n' "$arch" "$out" >csv_host_qemu
chmod +x csv_host_qemu
