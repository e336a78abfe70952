#!/bin/sh
# Installs the Debian packages that building and testing need, when any is missing.
# As root it runs apt-get itself; otherwise it prints the command to run and fails.
set -eu

packages="cmake g++ make pkg-config lua5.1 liblua5.1-0-dev luajit libluajit-5.1-dev lua-busted
  libgtest-dev python3 lua-lpeg lua-penlight valgrind clang libclang-rt-dev $*"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages:$missing" >&2
  echo "Install them with:  sudo apt-get install -y$missing" >&2
  exit 1
fi
echo "Installing:$missing"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
