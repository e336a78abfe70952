-- PostgreSQL round trips (run by postgres_test.sh): the table's rows, as psql would print them.
--   lua postgres.lua MODULE sql            the SQL that makes the table
--   lua postgres.lua MODULE check DIR      reads DIR/pg.csv and DIR/pg.txt (COPY TO in CSV and
--                                          text format), compares them with the rows, and writes
--                                          DIR/lua.csv and DIR/lua.txt for COPY FROM
local module, mode, dir = arg[1], arg[2], arg[3]
package.cpath = module:gsub("csv%.so$", "?.so") .. ";" .. package.cpath
local csv = require "csv"

-- id, txt, num numeric(30,15), big bigint, ts timestamp(6); false: NULL.
local rows = {
  { "1", "plain", "1.500000000000000", "9223372036854775807", "2024-01-02 03:04:05" },
  { "2", "", false, "-9223372036854775808", false },
  { "3", false, "0.000000000000001", false, "1999-12-31 23:59:59.5" },
  { "4", 'a,b "quoted"', "123456789012345.123456789012345", "0", "2000-02-29 00:00:00" },
  { "5", "line1\nline2", "-1.000000000000000", "42", false },
  { "6", "cr\r\nlf", false, false, false },
  { "7", "tab\there", false, false, false },
  { "8", "back\\slash \\N", false, false, false },
  { "9", "NA", false, false, false },
  { "10", "\\N", false, false, false },
  { "11", "ünïcödé ✓", false, false, false },
  { "12", " spaces ", false, false, false },
  { "13", '"', false, false, false },
  { "14", "NULL", false, false, false },
}
local columns = { "id", "txt", "num", "big", "ts" }

if mode == "sql" then
  local function literal(v) return v == false and "NULL" or "$q$" .. v .. "$q$" end
  print("CREATE TABLE t (id int, txt text, num numeric(30,15), big bigint, ts timestamp(6));")
  print("CREATE TABLE back_csv (LIKE t); CREATE TABLE back_text (LIKE t);")
  for _, row in ipairs(rows) do
    local values = {}
    for i, v in ipairs(row) do values[i] = literal(v) end
    print(("INSERT INTO t VALUES (%s);"):format(table.concat(values, ", ")))
  end
  return
end

local failures = 0
local function check(what, got)
  for i, want in ipairs(rows) do
    for c = 1, #columns do
      local value = got[i] and got[i][c]
      if value ~= want[c] then
        failures = failures + 1
        print(("%s: row %d, %s: %q, want %q"):format(what, i, columns[c], tostring(value),
          tostring(want[c])))
      end
    end
  end
  if #got ~= #rows then
    failures = failures + 1
    print(("%s: %d rows, want %d"):format(what, #got, #rows))
  end
end

-- Everything as text, so that numeric(30,15) and bigint keep their digits.
local function read_all(path, options)
  options.convert = false
  local r = assert(csv.reader(path, options))
  local out = {}
  for row in r:rows() do out[#out + 1] = row:copy() end
  return out
end
check("COPY TO csv", read_all(dir .. "/pg.csv", { dialect = "postgres" }))
check("COPY TO text", read_all(dir .. "/pg.txt", { dialect = "postgres-text", header = false }))

local function write_all(path, options, header)
  local w = assert(csv.writer(path, options))
  if header then assert(w:write(columns)) end
  for _, row in ipairs(rows) do assert(w:write(row)) end
  assert(w:close())
end
write_all(dir .. "/lua.csv", { dialect = "postgres" }, true)
write_all(dir .. "/lua.txt", { dialect = "postgres-text" })
print(("%s: %d differences"):format(_VERSION .. (jit and " " .. jit.version or ""), failures))
os.exit(failures == 0 and 0 or 1)
