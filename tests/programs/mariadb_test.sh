#!/bin/sh
# Round trips with a real MariaDB: a private server made in a temporary folder, without networking
# (a Unix socket there alone), started and stopped here. SELECT ... INTO OUTFILE with the defaults
# and in the CSV form is read by the module with the mysql dialect, every value compared with the
# client's answer; what the module writes with it is loaded with LOAD DATA and compared with the
# table in SQL.
#   mariadb_test.sh SCRIPT_DIR INTERPRETER=MODULE...
set -eu
here=$1; shift
server=$(command -v mariadbd || ls /usr/sbin/mariadbd 2>/dev/null || true)
if [ -z "$server" ] || ! command -v mariadb-install-db >/dev/null || ! command -v mariadb >/dev/null
then
  echo "MariaDB is not installed (Debian's mariadb-server): skipped"; exit 0
fi
dir=$(mktemp -d)
chmod 755 "$dir"
mkdir "$dir/files"
# The server refuses to run as root: as root, the server is the mysql user's.
as_owner=""
if [ "$(id -u)" -eq 0 ]; then
  chown mysql "$dir" "$dir/files"
  as_owner="runuser -u mysql --"
fi
stop() {
  if [ -s "$dir/pid" ]; then
    pid=$(cat "$dir/pid")
    kill "$pid" 2>/dev/null || true
    # The server removes its pid file when it has stopped.
    i=0
    while [ -e "$dir/pid" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap stop EXIT
$as_owner mariadb-install-db --no-defaults --datadir="$dir/data" --skip-test-db \
  --auth-root-authentication-method=normal >"$dir/install.log" 2>&1 ||
  { cat "$dir/install.log"; exit 1; }
$as_owner "$server" --no-defaults --datadir="$dir/data" --skip-networking --socket="$dir/socket" \
  --pid-file="$dir/pid" --secure-file-priv="$dir/files" --log-error="$dir/server.log" \
  --innodb-buffer-pool-size=16M >/dev/null 2>&1 &
i=0
until [ -S "$dir/socket" ] && [ -s "$dir/pid" ]; do
  i=$((i + 1))
  if [ $i -gt 300 ]; then cat "$dir/server.log"; exit 1; fi
  sleep 0.1
done
sql() { mariadb --no-defaults --socket="$dir/socket" -u root -N -B "$@"; }
# The table's values as the client answers them: each in hex, NULL as NULL.
answer() {
  sql csv -e "SELECT HEX(CAST(id AS CHAR)), HEX(s), HEX(CAST(d AS CHAR)), HEX(CAST(big AS CHAR)),
    HEX(CAST(ts AS CHAR)), HEX(CAST(f AS CHAR)), HEX(s2) FROM t ORDER BY id"
}

first=${1%%=*}; first_module=${1#*=}
"$first" "$here/mariadb.lua" "$first_module" sql | sql
sql csv -e "SELECT * FROM t ORDER BY id INTO OUTFILE '$dir/files/server.tab';
  SELECT * FROM t ORDER BY id INTO OUTFILE '$dir/files/server.csv'
    FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"'"
answer >"$dir/answer.txt"
failed=0
# What the README says LOAD DATA does beyond its documentation: \f and \v are the letters, ""
# in the tab form is two quotes, an unquoted empty field is empty; in the CSV form a quoted \N
# and an unquoted NULL are NULL, a quoted "NULL" the text.
printf 'a\\fb\t\\v\t""\t\n' >"$dir/files/facts.tab"
printf '"\\N",NULL,"NULL",\n' >"$dir/files/facts.csv"
chmod 644 "$dir/files/facts.tab" "$dir/files/facts.csv"
facts=$(sql csv -e "CREATE TABLE facts (n INT AUTO_INCREMENT PRIMARY KEY, a TEXT, b TEXT,
    c TEXT, d TEXT);
  LOAD DATA INFILE '$dir/files/facts.tab' INTO TABLE facts (a, b, c, d);
  LOAD DATA INFILE '$dir/files/facts.csv' INTO TABLE facts
    FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"' (a, b, c, d);
  SELECT IFNULL(HEX(a), 'NULL'), IFNULL(HEX(b), 'NULL'), IFNULL(HEX(c), 'NULL'),
    IFNULL(HEX(d), 'NULL') FROM facts ORDER BY n" | tr '\t\n' '  ')
if [ "$facts" != "616662 76 2222  NULL NULL 4E554C4C  " ]; then
  echo "LOAD DATA reads escapes and NULL otherwise than the README says: $facts"
  failed=1
fi
for pair in "$@"; do
  interp=${pair%%=*}; module=${pair#*=}
  command -v "$interp" >/dev/null || { echo "$interp not found: skipped"; continue; }
  rm -f "$dir/files/lua.tab" "$dir/files/lua.csv"
  "$interp" "$here/mariadb.lua" "$module" check "$dir" || failed=1
  [ -e "$dir/files/lua.tab" ] && [ -e "$dir/files/lua.csv" ] || continue
  chmod 644 "$dir/files/lua.tab" "$dir/files/lua.csv"
  sql csv -e "TRUNCATE back_tab; TRUNCATE back_csv;
    LOAD DATA INFILE '$dir/files/lua.tab' INTO TABLE back_tab;
    LOAD DATA INFILE '$dir/files/lua.csv' INTO TABLE back_csv
      FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"'"
  # Set operations take NULLs as equal and tell them from empty strings.
  differences=$(sql csv -e "SELECT
      (SELECT count(*) FROM (SELECT * FROM t EXCEPT SELECT * FROM back_tab) a)
    + (SELECT count(*) FROM (SELECT * FROM back_tab EXCEPT SELECT * FROM t) b)
    + (SELECT count(*) FROM (SELECT * FROM t EXCEPT SELECT * FROM back_csv) c)
    + (SELECT count(*) FROM (SELECT * FROM back_csv EXCEPT SELECT * FROM t) d)
    + abs((SELECT count(*) FROM back_tab) - (SELECT count(*) FROM t))
    + abs((SELECT count(*) FROM back_csv) - (SELECT count(*) FROM t))")
  if [ "$differences" != 0 ]; then
    echo "$interp: LOAD DATA of the module's output differs from the table in $differences rows:"
    sql csv -e "SELECT 'tab', id FROM (SELECT * FROM t EXCEPT SELECT * FROM back_tab) a
      UNION ALL SELECT 'csv', id FROM (SELECT * FROM t EXCEPT SELECT * FROM back_csv) b"
    failed=1
  else
    echo "$interp: LOAD DATA of the module's tab and csv output equals the table"
  fi
done
exit $failed
