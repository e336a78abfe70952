-- MariaDB round trips (run by mariadb_test.sh).
--   lua mariadb.lua MODULE sql            the SQL that makes and fills the table
--   lua mariadb.lua MODULE check DIR      reads DIR/files/server.tab and DIR/files/server.csv
--                                         (SELECT ... INTO OUTFILE with the defaults, and with
--                                         FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '"'),
--                                         compares every value with DIR/answer.txt (the client's
--                                         own answer, as hex), and writes DIR/files/lua.tab and
--                                         DIR/files/lua.csv for LOAD DATA
local module, mode, dir = arg[1], arg[2], arg[3]
package.cpath = module:gsub("csv%.so$", "?.so") .. ";" .. package.cpath
local csv = require "csv"

-- Texts that each go into the first and the last column: the last is where a CR before the
-- line's LF is data.
local texts = {
  false, "", '"', 'say "hi"', ",", "a,b", "\t", "a\tb", "\n", "a\nb", "a\r\nb", "\r", "end\r",
  "\\", "a\\b", "x\\", "\\n", "\\N", "N", "NULL", "\0", "a\0b", "\b", "\v", "\f", "\26",
  "bs\b vt\v ff\f z\26 nul\0", "Grüße, 日本", "  spaced  ", "'", "\\\t\\\n",
}
local decimals = { false, "0.000000000000000", "123456789012345.123456789012345",
                   "-999999999999999.999999999999999", "0.000000000000001" }
local bigints = { false, "-9223372036854775808", "9223372036854775807", "0" }
local datetimes = { false, "1000-01-01 00:00:00.000000", "9999-12-31 23:59:59.999999",
                    "2027-01-01 12:34:56.789012" }
local booleans = { false, "0", "1" }

local function pick(list, i) return list[(i - 1) % #list + 1] end
local rows = {}
for i, text in ipairs(texts) do
  rows[i] = { tostring(i), text, pick(decimals, i), pick(bigints, i), pick(datetimes, i),
              pick(booleans, i), text }
end
local columns = { "id", "s", "d", "big", "ts", "f", "s2" }

local function hex(s) return (s:gsub(".", function(c) return ("%02X"):format(c:byte()) end)) end
local function unhex(s) return (s:gsub("%x%x", function(h) return string.char(tonumber(h, 16)) end)) end

if mode == "sql" then
  local function literal(v) return v == false and "NULL" or "_utf8mb4 X'" .. hex(v) .. "'" end
  print("CREATE DATABASE csv CHARACTER SET utf8mb4; USE csv;")
  print("CREATE TABLE t (id INT PRIMARY KEY, s VARCHAR(100), d DECIMAL(30,15), big BIGINT,"
        .. " ts DATETIME(6), f BOOLEAN, s2 VARCHAR(100));")
  print("CREATE TABLE back_tab LIKE t; CREATE TABLE back_csv LIKE t;")
  for _, row in ipairs(rows) do
    local values = {}
    for c, v in ipairs(row) do values[c] = literal(v) end
    print(("INSERT INTO t VALUES (%s);"):format(table.concat(values, ", ")))
  end
  return
end

local failures = 0
local function fail(message, ...)
  failures = failures + 1
  print(message:format(...))
end

-- The client's answer: a line a row, each value in hex or NULL.
local answer = {}
for line in io.lines(dir .. "/answer.txt") do
  local row = {}
  for value in (line .. "\t"):gmatch("([^\t]*)\t") do
    row[#row + 1] = value ~= "NULL" and unhex(value)
  end
  answer[#answer + 1] = row
end
-- The table as the client answers is the table this script made.
for i, row in ipairs(rows) do
  for c = 1, #columns do
    if not answer[i] or answer[i][c] ~= row[c] then
      fail("client: row %d, %s: %q, want %q", i, columns[c], tostring(answer[i] and answer[i][c]),
           tostring(row[c]))
    end
  end
end

local function check(what, got)
  for i, want in ipairs(answer) do
    for c = 1, #columns do
      local value = got[i] and got[i][c]
      if value ~= want[c] then
        fail("%s: row %d, %s: %q, want %q", what, i, columns[c], tostring(value), tostring(want[c]))
      end
    end
  end
  if #got ~= #answer then fail("%s: %d rows, want %d", what, #got, #answer) end
end

-- Everything as text, so that DECIMAL(30,15) keeps its digits.
local tab_form = { dialect = "mysql", header = false }
local csv_form = { dialect = "mysql", sep = ",", quote = '"', header = false }
local function read_all(path, options, threads)
  local o = { convert = false, threads = threads }
  for k, v in pairs(options) do o[k] = v end
  local r = assert(csv.reader(path, o))
  local out = {}
  for row in r:rows() do out[#out + 1] = row:copy() end
  return out
end
csv.thread_min_size = 0  -- the thread reads these small files too, where it can run
for _, threads in ipairs { false, true } do
  local route = threads and " (thread)" or ""
  check("OUTFILE tab" .. route, read_all(dir .. "/files/server.tab", tab_form, threads))
  check("OUTFILE csv" .. route, read_all(dir .. "/files/server.csv", csv_form, threads))
end
-- Converted, BIGINT's limits are Lua's integer limits where Lua has integers.
if math.tointeger then
  local r = assert(csv.reader(dir .. "/files/server.tab", tab_form))
  local seen = {}
  for row in r:rows() do seen[row[4] or "NULL"] = true end
  if not (seen[math.mininteger] and seen[math.maxinteger]) then
    fail("OUTFILE tab converted: BIGINT's limits are not Lua's integer limits")
  end
end

local function write_all(path, options)
  local w = assert(csv.writer(path, options))
  for _, row in ipairs(answer) do assert(w:write(row)) end
  assert(w:close())
end
write_all(dir .. "/files/lua.tab", { dialect = "mysql" })
write_all(dir .. "/files/lua.csv", { dialect = "mysql", sep = ",", quote = '"' })
print(("%s: %d differences"):format(_VERSION .. (jit and " " .. jit.version or ""), failures))
os.exit(failures == 0 and 0 or 1)
