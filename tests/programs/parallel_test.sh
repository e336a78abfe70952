#!/bin/sh
# A sum over one file by several processes, each reading one byte range: examples/parallel.lua
# with its own processes, and GNU parallel running a process a range, give the sum and row count
# of one process reading the whole file.
#   parallel_test.sh EXAMPLES_DIR INTERPRETER=MODULE...
set -eu
examples=$1; shift
command -v parallel >/dev/null || { echo "GNU parallel is not installed: skipped"; exit 0; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Quoted line breaks and doubled quotes in every fifth row, so that many lines start no record.
awk 'BEGIN {
  print "id,note,amount"
  for (i = 1; i <= 30000; i++)
    if (i % 5 == 0) printf "%d,\"a\nb, \"\"c\"\"\",%d\n", i, i % 97
    else printf "%d,n%d,%d\n", i, i, i % 89
}' > "$dir/data.csv"
size=$(wc -c < "$dir/data.csv")
failed=0
for pair in "$@"; do
  interp=${pair%%=*}; module=${pair#*=}
  command -v "$interp" >/dev/null || { echo "$interp not found: skipped"; continue; }
  export LUA_CPATH="$(dirname "$module")/?.so;;"
  whole=$("$interp" "$examples/parallel.lua" --range 0 "$size" "$dir/data.csv" amount)
  own=$("$interp" "$examples/parallel.lua" "$dir/data.csv" 4 amount)
  spread=$(DATA="$dir/data.csv" "$interp" -e '
             for _, r in ipairs(require("csv").ranges(os.getenv("DATA"), 4)) do
               print(r[1], r[2])
             end' |
           parallel --colsep '\t' -k -j 4 "$interp" "$examples/parallel.lua" --range {1} {2} \
             "$dir/data.csv" amount |
           awk -F '\t' '{ rows += $1; sum += $2 } END { printf "%d\t%d\n", rows, sum }')
  expected=$(printf '%s' "$whole" | awk -F '\t' '{ printf "%d\t%d\n", $1, $2 }')
  if [ "$own" = "$(printf '%s' "$expected" | awk -F '\t' '{ printf "%d rows, sum %d (4 processes)", $1, $2 }')" ] &&
     [ "$spread" = "$expected" ]; then
    echo "$interp: 4 ranges give the whole file's $(echo "$expected" | tr '\t' ' ')"
  else
    echo "$interp: whole: $whole; own processes: $own; GNU parallel: $spread"
    failed=1
  fi
done
exit $failed
