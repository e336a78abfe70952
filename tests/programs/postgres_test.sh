#!/bin/sh
# Round trips with a real PostgreSQL: a private cluster in a temporary folder, listening on a Unix
# socket there alone, started and stopped here. COPY TO (CSV and text format) is read by the
# module with the postgres and postgres-text dialects, every value compared; what the module
# writes with them is loaded with COPY FROM and compared with the table in SQL.
#   postgres_test.sh SCRIPT_DIR INTERPRETER=MODULE...
set -eu
here=$1; shift
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "PostgreSQL is not installed (Debian's postgresql): skipped"; exit 0
fi
dir=$(mktemp -d)
chmod 755 "$dir"
# The server refuses to run as root: as root, the cluster is the postgres user's.
as_owner=""
if [ "$(id -u)" -eq 0 ]; then
  chown postgres "$dir"
  as_owner="runuser -u postgres --"
fi
stop() {
  $as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap stop EXIT
$as_owner "$bin/initdb" -D "$dir/data" -A trust -U csv --no-sync >"$dir/initdb.log" 2>&1 ||
  { cat "$dir/initdb.log"; exit 1; }
$as_owner "$bin/pg_ctl" -D "$dir/data" -w -l "$dir/server.log" \
  -o "-c listen_addresses='' -k $dir -c fsync=off" start >/dev/null ||
  { cat "$dir/server.log"; exit 1; }
psql() { $as_owner "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -U csv -d postgres "$@"; }

first=${1%%=*}; first_module=${1#*=}
"$first" "$here/postgres.lua" "$first_module" sql | psql
psql -c "COPY t TO STDOUT (FORMAT csv, HEADER)" >"$dir/pg.csv"
psql -c "COPY t TO STDOUT" >"$dir/pg.txt"
failed=0
for pair in "$@"; do
  interp=${pair%%=*}; module=${pair#*=}
  command -v "$interp" >/dev/null || { echo "$interp not found: skipped"; continue; }
  "$interp" "$here/postgres.lua" "$module" check "$dir" || failed=1
  chmod 644 "$dir/lua.csv" "$dir/lua.txt"
  psql -c "TRUNCATE back_csv, back_text" \
       -c "\\copy back_csv FROM '$dir/lua.csv' (FORMAT csv, HEADER)" \
       -c "\\copy back_text FROM '$dir/lua.txt'"
  # Set operations take NULLs as equal and tell them from empty strings.
  differences=$(psql -At -c "SELECT (SELECT count(*) FROM (TABLE t EXCEPT TABLE back_csv) a)
    + (SELECT count(*) FROM (TABLE back_csv EXCEPT TABLE t) b)
    + (SELECT count(*) FROM (TABLE t EXCEPT TABLE back_text) c)
    + (SELECT count(*) FROM (TABLE back_text EXCEPT TABLE t) d)
    + abs((SELECT count(*) FROM back_csv) - (SELECT count(*) FROM t))
    + abs((SELECT count(*) FROM back_text) - (SELECT count(*) FROM t))")
  if [ "$differences" != 0 ]; then
    echo "$interp: COPY FROM of the module's output differs from the table in $differences rows"
    failed=1
  else
    echo "$interp: COPY FROM of the module's csv and text output equals the table"
  fi
done
exit $failed
