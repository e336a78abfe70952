#!/bin/sh
# The README's build for another Lua: configure with defaults in a fresh folder, build
# everything, install into a prefix, and load the installed module from that interpreter.
#   build_route_test.sh SOURCE_DIR
set -eu
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

route() {  # route VERSION INTERPRETER ABI
  b="$tmp/build-$1"
  cmake -S "$src" -B "$b" -DLUA="$1" >"$b.log" 2>&1 &&
    cmake --build "$b" -j 4 >>"$b.log" 2>&1 &&
    cmake --install "$b" --prefix "$tmp/prefix-$1" >>"$b.log" 2>&1 &&
    "$2" -e "package.cpath = '$tmp/prefix-$1/lib/lua/$3/?.so'" \
      -e 'local csv = require "csv"; assert(csv.convert(csv.parse([["a,b",c]])) == [["a,b",c]])' \
      >>"$b.log" 2>&1 || { echo "LUA=$1: failed"; tail -20 "$b.log"; return 1; }
  echo "LUA=$1: built, installed and loaded by $2"
}

route 5.2 lua5.2 5.2 & p1=$!
route 5.3 lua5.3 5.3 & p2=$!
route 5.4 lua5.4 5.4 & p3=$!
route luajit luajit 5.1 & p4=$!
status=0
for p in $p1 $p2 $p3 $p4; do wait $p || status=1; done
exit $status
