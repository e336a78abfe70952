#!/bin/sh
# Round trips with Python's csv module in the excel, excel-tab and unix dialects: what Python
# writes, the module reads and writes again, and Python reads back the same rows.
#   python_test.sh SCRIPT_DIR INTERPRETER=MODULE...
set -eu
here=$1; shift
command -v python3 >/dev/null || { echo "python3 is not installed: skipped"; exit 0; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 "$here/python_csv.py" write "$dir"
failed=0
for pair in "$@"; do
  interp=${pair%%=*}; module=${pair#*=}
  command -v "$interp" >/dev/null || { echo "$interp not found: skipped"; continue; }
  "$interp" "$here/python_csv.lua" "$module" "$dir" || failed=1
  if said=$(python3 "$here/python_csv.py" compare "$dir" 2>&1); then :; else failed=1; fi
  echo "$said" | sed "s|^|$interp: |"
done
exit $failed
