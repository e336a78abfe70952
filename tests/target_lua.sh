# Sourced by the cross tests: build_target_lua VERSION TARGET builds Lua VERSION (5.1, 5.4) for
# TARGET from Debian's source package into lua/ of the current folder (lua/lua and lua/include/),
# once. The interpreter exports Lua's API, which C modules take from it when loaded.
build_target_lua() {
  [ -x lua/lua ] && return 0
  rm -rf lua lua-src && mkdir lua lua-src
  (cd lua-src && apt-get source -qq --download-only "lua$1" >/dev/null 2>&1) ||
    { echo "apt-get source lua$1 failed: a deb-src line is needed (make test-deps adds one)"
      exit 1; }
  tar -xzf lua-src/lua"$1"_*.orig.tar.gz -C lua-src
  lsrc=$(echo lua-src/lua-"$1"*/src)
  core=$(ls "$lsrc"/*.c | grep -v -e '/luac\.c$' -e '/print\.c$')
  compiler=$2-gcc
  command -v "$compiler" >/dev/null || compiler="clang --target=$2"
  $compiler -O2 -w -DLUA_USE_POSIX -DLUA_USE_DLOPEN -Wl,-E -o lua/lua $core -lm -ldl
  mkdir -p lua/include
  cp "$lsrc/lua.h" "$lsrc/luaconf.h" "$lsrc/lualib.h" "$lsrc/lauxlib.h" lua/include/
}
