#!/bin/sh
# Installs the Debian packages that a make target needs, when any is missing.
#   install-deps.sh build   the module and `make demo`
#   install-deps.sh test    everything `make test` runs: the suites under every Lua, the
#                           sanitizers, valgrind, the fuzzers, the benchmark's baselines, the
#                           32-bit build (which needs the i386 architecture) and the Windows
#                           build under wine (which needs Lua's source: a deb-src line is added),
#                           and the qemu runs for aarch64 and s390x, built by clang with the
#                           targets' libraries (Debian's g++-TRIPLE cannot be installed beside
#                           g++-multilib, which the 32-bit build needs; their libraries can), the
#                           aarch64 one with Lua from the arm64 architecture; the s390x suite
#                           downloads its target's Lua modules itself (apt-get download: the
#                           architecture is added, nothing of it installed); and PostgreSQL's
#                           and MariaDB's servers and R, which the round-trip tests run on this
#                           machine only.
# As root it runs apt-get itself; otherwise it prints the commands to run and fails.
set -eu

build="cmake g++ make pkg-config lua5.1 liblua5.1-0-dev luajit libluajit-5.1-dev"
test="$build lua-busted libgtest-dev lua5.2 liblua5.2-dev lua5.3 liblua5.3-dev lua5.4 liblua5.4-dev
  valgrind clang libclang-rt-dev python3 lua-lpeg lua-penlight luarocks locales strace
  g++-multilib liblua5.1-0-dev:i386 lua-system:i386 lua-filesystem:i386 libgtest-dev:i386
  g++-mingw-w64-x86-64-posix wine64
  qemu-user binutils-aarch64-linux-gnu binutils-s390x-linux-gnu
  libstdc++-12-dev-arm64-cross libc6-dev-arm64-cross libstdc++-12-dev-s390x-cross
  libc6-dev-s390x-cross liblua5.1-0-dev:arm64 lua-system:arm64 lua-filesystem:arm64
  postgresql mariadb-server r-base-core parallel"

case "${1:-build}" in
  build) packages=$build ;;
  test) packages=$test ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
# The Windows test builds Lua from Debian's source package (apt-get source).
need_src=""
if [ "${1:-build}" = test ] &&
   ! grep -rqs -e '^deb-src ' -e '^Types:.*deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  need_src=yes
fi
# Foreign architectures: those the missing packages need (i386 for the 32-bit run), and s390x,
# whose packages the s390x suite downloads.
need_archs=""
for arch in i386 arm64 s390x; do
  dpkg --print-foreign-architectures | grep -qx $arch && continue
  case "$missing" in *:$arch*) need_archs="$need_archs $arch"; continue ;; esac
  [ "${1:-build}" = test ] && [ $arch = s390x ] && need_archs="$need_archs $arch"
done
[ -z "$missing" ] && [ -z "$need_src" ] && [ -z "$need_archs" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  [ -n "$missing" ] && echo "Missing packages:$missing" >&2
  [ -n "$need_archs" ] && echo "Missing architectures:$need_archs" >&2
  [ -n "$need_src" ] && echo "Missing: a deb-src line for Debian's main archive" >&2
  echo "Install them with:" >&2
  for arch in $need_archs; do echo "  sudo dpkg --add-architecture $arch" >&2; done
  [ -n "$need_src" ] && echo "  (add a deb-src line to /etc/apt/sources.list)" >&2
  echo "  sudo apt-get update && sudo apt-get install -y$missing" >&2
  exit 1
fi
[ -n "$missing" ] && echo "Installing:$missing"
for arch in $need_archs; do dpkg --add-architecture $arch; done
if [ -n "$need_src" ]; then
  # Source entries for the archives this machine already uses.
  entries=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && entries="$entries$(sed 's/^Types: deb$/Types: deb-src/' "$f")

"
  done
  printf '%s' "$entries" >/etc/apt/sources.list.d/lua-csv-source.sources
  [ -f /etc/apt/sources.list ] && sed -n 's/^deb /deb-src /p' /etc/apt/sources.list \
    >/etc/apt/sources.list.d/lua-csv-source.list
fi
apt-get update -qq
[ -z "$missing" ] || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
