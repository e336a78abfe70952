#!/bin/sh
# Installs the Debian packages that a make target needs, when any is missing.
#   install-deps.sh build   the module and `make demo`
#   install-deps.sh test    everything `make test` runs: the suites under every Lua, the
#                           sanitizers, valgrind, the fuzzers, the benchmark's baselines and the
#                           32-bit build (which needs the i386 architecture)
# As root it runs apt-get itself; otherwise it prints the commands to run and fails.
set -eu

build="cmake g++ make pkg-config lua5.1 liblua5.1-0-dev luajit libluajit-5.1-dev"
test="$build lua-busted libgtest-dev lua5.2 liblua5.2-dev lua5.3 liblua5.3-dev lua5.4 liblua5.4-dev
  valgrind clang libclang-rt-dev python3 lua-lpeg lua-penlight luarocks locales strace
  g++-multilib liblua5.1-0-dev:i386 lua-system:i386 lua-filesystem:i386 libgtest-dev:i386"

case "${1:-build}" in
  build) packages=$build ;;
  test) packages=$test ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

need_i386=""
case "$missing" in *:i386*)
  dpkg --print-foreign-architectures | grep -qx i386 || need_i386=yes ;;
esac

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages:$missing" >&2
  echo "Install them with:" >&2
  [ -n "$need_i386" ] && echo "  sudo dpkg --add-architecture i386" >&2
  echo "  sudo apt-get update && sudo apt-get install -y$missing" >&2
  exit 1
fi
echo "Installing:$missing"
[ -n "$need_i386" ] && dpkg --add-architecture i386
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
