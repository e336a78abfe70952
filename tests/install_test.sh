#!/bin/sh
# Installs the module into temporary trees (cmake --install with a prefix, with DESTDIR, and
# luarocks make) and checks that a fresh interpreter that knows only that tree loads it.
#   install_test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1 build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

loads() {  # loads DIR: lua5.1 finds csv.so in DIR and nowhere else
  lua5.1 -e "package.cpath = '$1/?.so'" \
    -e 'local csv = require "csv"; assert(csv.convert(csv.parse([["a,b",c]])) == [["a,b",c]])'
  echo "loads from $1"
}

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
loads "$tmp/prefix/lib/lua/5.1"

DESTDIR="$tmp/stage" cmake --install "$build" --prefix /opt/csv >/dev/null
loads "$tmp/stage/opt/csv/lib/lua/5.1"

mkdir "$tmp/src"  # luarocks builds in the source tree: give it a copy without build folders
(cd "$src" && tar cf - --exclude='./build*' --exclude=./.git .) | (cd "$tmp/src" && tar xf -)
make -C "$tmp/src" --no-print-directory rock BUILD=build-rock \
  LUAROCKS_FLAGS="--lua-version 5.1 --tree $tmp/rocks" >/dev/null
loads "$tmp/rocks/lib/lua/5.1"
