#!/bin/sh
# The Lua suite for another Linux, under qemu-user, in an interpreter built for it: Lua 5.1 or 5.4
# built from Debian's source package, or Debian's own LuaJIT for the target, unpacked (not
# installed). The target's lua-system and lua-filesystem give busted its C modules: installed
# beside the machine's (Debian multiarch), or else unpacked too. Busted's Lua code is the
# machine's; tests/host/run_busted.lua stands in for lua-term's C part.
# With TARGET_ROOT (a folder holding the target's file tree, as a sysroot or unpacked packages
# do), its interpreter (usr/bin/lua5.4, usr/bin/luajit), its libraries and its Lua modules are
# taken from there when it has them.
#   suite_cross_test.sh prepare SOURCE_DIR BUILD_DIR TARGET LUA [TARGET_ROOT]  (LUA: 5.1, 5.4, luajit)
#   suite_cross_test.sh run SOURCE_DIR BUILD_DIR TARGET LUA BUSTED_ARGS...  part of the suite
set -eu
action=$1; shift
src=$1 target=$3 which=$4 root=${5:-}
out=$2/$target-suite-$which
if [ "$action" = run ]; then
  # What prepare made: the interpreter's wrapper and the module built for the target.
  [ -x "$out/lua_qemu" ] || { echo "$target, $which: not prepared, left out"; exit 0; }
  shift 4
  cd "$src"
  log=$out/$(echo "$*" | tr -c 'a-z0-9_\n' _).log
  CSV_MODULE="$out/csv/csv.so" CSV_LUA="$out/lua_qemu" "$out/lua_qemu" tests/host/run_busted.lua \
    --config-file=.busted "$@" >"$log" 2>&1 || { cat "$log"; exit 1; }
  echo "$target under qemu, $which: $(grep -a 'successes' "$log")"
  exit 0
fi
rm -f "$out/lua_qemu"
arch=${target%%-*}
abi=$which
[ "$which" = luajit ] && abi=5.1
mkdir -p "$out"
cd "$out"
case $target in aarch64-*) deb_arch=arm64 ;; *) deb_arch=$arch ;; esac

# Debian's packages for the target, unpacked into target/ (apt needs the architecture added, as
# make test-deps does; the target's C library is its cross package's).
unpack() {
  rm -rf debs && mkdir debs
  for p in "$@"; do
    (cd debs && apt-get download -o APT::Sandbox::User=root "$p:$deb_arch" >/dev/null) ||
      { echo "cannot download $p for $deb_arch: the suite is left out"; exit 0; }
  done
  for deb in debs/*.deb; do dpkg-deb -x "$deb" target; done
}

# busted's C modules: the target root's, installed for the target beside the machine's, or
# unpacked.
modules=/usr/lib/$target/lua/$abi
[ -n "$root" ] && [ -e "$root/usr/lib/$target/lua/$abi/lfs.so" ] &&
  modules=$root/usr/lib/$target/lua/$abi
if [ ! -e "$modules/lfs.so" ]; then
  modules=$out/target/usr/lib/$target/lua/$abi
  [ -e "$modules/lfs.so" ] || unpack lua-filesystem lua-system
fi

libs=/usr/$target/lib
if [ "$which" = luajit ]; then
  if [ -n "$root" ] && [ -x "$root/usr/bin/luajit" ]; then
    interpreter=$root/usr/bin/luajit
  else
    [ -x target/usr/bin/luajit ] || unpack luajit libluajit-5.1-2
    interpreter=$out/target/usr/bin/luajit
  fi
  libs=$libs:$out/target/usr/lib/$target
  include=/usr/include/luajit-2.1
  version_flag=luajit
  path_var=LUA_PATH cpath_var=LUA_CPATH
else
  . "$src/tests/target_lua.sh"
  build_target_lua "$which" "$target"
  interpreter=$out/lua/lua
  [ -n "$root" ] && [ -x "$root/usr/bin/lua$which" ] && interpreter=$root/usr/bin/lua$which
  include=$out/lua/include
  version_flag=$which
  # Lua 5.1 reads LUA_PATH; later versions read LUA_PATH_5_4 first.
  tag=$(echo "_$which" | tr . _)
  [ "$which" = 5.1 ] && tag=
  path_var=LUA_PATH$tag cpath_var=LUA_CPATH$tag
fi

cmake -Wno-dev -S "$src" -B csv -DCMAKE_TOOLCHAIN_FILE="$src/cmake/$target.cmake" \
  -DLUA="$version_flag" -DLUA_INCLUDE_DIR="$include" -DCSV_TESTS=OFF -DCSV_BENCH=OFF \
  -DCSV_WERROR=ON >/dev/null
cmake --build csv -j "$(nproc)" --target csv >/dev/null

[ -n "$root" ] && libs=$libs:$root/lib/$target:$root/usr/lib/$target

# The interpreter as the suite calls it, for itself and for the scripts it runs.
share=/usr/share/lua/$abi
cat >lua_qemu <<EOF
#!/bin/sh
export $path_var="$share/?.lua;$share/?/init.lua;;"
export $cpath_var="$modules/?.so;;"
exec qemu-$arch -L /usr/$target -E LD_LIBRARY_PATH=$libs "$interpreter" "\$@"
EOF
chmod +x lua_qemu
echo "$target, $which: interpreter and module ready"
