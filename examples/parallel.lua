-- Sums a column of a big CSV file with several Lua processes at once, each reading one byte range
-- of the file, and merges what they found.
-- Usage: lua5.1 examples/parallel.lua FILE [PROCESSES [COLUMN]]
--   COLUMN is a header name or a position (default 1); PROCESSES defaults to 4. The processes
--   are started through a POSIX shell.
-- One range alone: lua5.1 examples/parallel.lua --range FIRST LAST FILE [COLUMN]
--   prints the range's row count and sum, for other tools (GNU parallel) to spread and merge.
local csv = require "csv"

-- The rows of one range and the sum of the column's numbers in them.
local function sum_range(file, first, last, column)
  local reader, header = csv.reader(file, { range = { first, last } })
  if not reader then error(file .. ": " .. header, 0) end
  local index = tonumber(column)
  if not index then
    for i, name in ipairs(header) do
      if name == column then index = i end
    end
    if not index then error(("no column '%s'"):format(column), 0) end
  end
  local rows, sum = 0, 0
  for row in reader:rows() do
    rows = rows + 1
    local value = row[index]
    if type(value) == "number" then sum = sum + value end
  end
  return rows, sum
end

-- A word the shell takes as it stands.
local function quoted(word)
  return "'" .. tostring(word):gsub("'", "'\\''") .. "'"
end

if arg[1] == "--range" then
  local rows, sum = sum_range(arg[4], tonumber(arg[2]), tonumber(arg[3]), arg[5] or "1")
  print(("%d\t%.17g"):format(rows, sum))
  return
end

local file, processes, column = arg[1], tonumber(arg[2] or "4"), arg[3] or "1"
if not file or not processes then
  io.stderr:write("usage: lua examples/parallel.lua FILE [PROCESSES [COLUMN]]\n")
  os.exit(2)
end
local ranges, err = csv.ranges(file, processes)
if not ranges then
  io.stderr:write(("parallel: %s: %s\n"):format(file, err))
  os.exit(1)
end

-- This interpreter runs this script once per range, all at the same time, finding the module
-- where this process found it.
local first = -1
while arg[first - 1] do first = first - 1 end
local lua = arg[first] or "lua"
local same_path = ("package.cpath = %q"):format(package.cpath)
local workers = {}
for i, range in ipairs(ranges) do
  local command = table.concat({ quoted(lua), "-e", quoted(same_path), quoted(arg[0]), "--range",
                                 range[1], range[2], quoted(file), quoted(column) }, " ")
  workers[i] = assert(io.popen(command))
end
local rows, sum = 0, 0
for i, worker in ipairs(workers) do
  local line = worker:read("*l")
  local ok = worker:close()
  local n, s = (line or ""):match("^(%d+)\t(%S+)$")
  if not n or not ok then
    io.stderr:write(("parallel: range %d failed\n"):format(i))
    os.exit(1)
  end
  rows, sum = rows + tonumber(n), sum + tonumber(s)
end
print(("%d rows, sum %.17g (%d processes)"):format(rows, sum, #ranges))
