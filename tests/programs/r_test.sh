#!/bin/sh
# Round trips with R: a data frame written by write.csv, write.csv2 and write.table is read by the
# module (dialect "r", and the options those functions need), written again by it, and read back
# by read.csv, read.csv2 and read.table, which must give identical() frames.
#   r_test.sh SCRIPT_DIR INTERPRETER=MODULE...
set -eu
here=$1; shift
if ! command -v Rscript >/dev/null; then
  echo "R is not installed (Debian's r-base-core): skipped"; exit 0
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
Rscript "$here/r_frames.R" write "$dir" >/dev/null
failed=0
for pair in "$@"; do
  interp=${pair%%=*}; module=${pair#*=}
  command -v "$interp" >/dev/null || { echo "$interp not found: skipped"; continue; }
  "$interp" "$here/r.lua" "$module" "$dir" || failed=1
  if said=$(Rscript "$here/r_frames.R" compare "$dir" 2>&1); then :; else failed=1; fi
  echo "$said" | sed "s|^|$interp: |"
done
exit $failed
