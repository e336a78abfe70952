-- One timed benchmark case in a fresh interpreter.
-- usage: <lua> bench/case.lua CASE FILE   (the module and bench/floor.so on package.cpath)
-- Prints "seconds rows peak-kB wall": the timed part in CPU time, and the peak resident memory of
-- the process.
-- A fourth number is the wall-clock time of the same part. BENCH_THREADS=1 makes every reader of
-- a named file read ahead in a thread (csv.threads).
local case, file = arg[1], arg[2]
local numeric = file:match("numeric") ~= nil or file:match("numbers") ~= nil
local wall, first_wall, last_wall = require("floor").wall
-- CPU time; the wall clock is read alongside, so that the first and last readings of a case
-- bracket the same part.
local function clock()
  local now = wall()
  first_wall, last_wall = first_wall or now, now
  return os.clock()
end
if os.getenv("BENCH_THREADS") == "1" then require("csv").threads = true end

-- Every reader loop touches every field of every row, as a user's loop does: `touched` counts
-- the fields seen, so that no interpreter can drop the reads.
touched = 0
local function each_row(step, state, first)
  local n, fields, t0 = 0, 0, clock()
  for row in step, state, first do
    n = n + 1
    for i = 1, #row do
      if row[i] ~= nil then fields = fields + 1 end
    end
  end
  touched = fields
  return clock() - t0, n
end

local function load_rows(limit)
  local csv = require "csv"
  local rows, r = {}, csv.reader(file, true, true)
  for row in r:rows() do
    rows[#rows + 1] = row:copy()
    if #rows == limit then break end
  end
  r:close()
  return rows
end

-- Writer cases repeat the first rows of the file until about the file's own volume is written.
local function writer_case(write_row, finish)
  local f = assert(io.open(file)); local bytes = f:seek("end"); f:close()
  local rows = load_rows(100000)
  local per_pass = 0
  for i = 1, math.min(#rows, 2000) do per_pass = per_pass + #table.concat(rows[i], ",") + 1 end
  per_pass = per_pass * #rows / math.min(#rows, 2000)
  local passes = math.max(1, math.floor(bytes / per_pass + 0.5))
  collectgarbage()
  local t0 = clock()
  for _ = 1, passes do
    for i = 1, #rows do write_row(rows[i]) end
  end
  if finish then finish() end
  return clock() - t0, passes * #rows
end

-- The classic LPeg CSV grammar, matched line by line.
local function lpeg_record()
  local lpeg = require "lpeg"
  local P, C, Cs, Ct, S = lpeg.P, lpeg.C, lpeg.Cs, lpeg.Ct, lpeg.S
  local field = '"' * Cs(((P(1) - '"') + P'""' / '"') ^ 0) * '"' + C((1 - S',\n"') ^ 0)
  return Ct(field * (',' * field) ^ 0) * (P"\n" + -1)
end

-- A plain-Lua line splitter with string.find, quoting included.
local function find_split(s)
  local res, pos = {}, 1
  while true do
    local c = s:sub(pos, pos)
    if c == '"' then
      local txt, i = "", pos + 1
      repeat
        local a, b = s:find('"+', i)
        if not a then txt = txt .. s:sub(i) i = #s + 1 break end
        txt = txt .. s:sub(i, a - 1) .. ('"'):rep(math.floor((b - a + 1) / 2))
        i = b + 1
      until (b - a + 1) % 2 == 1
      res[#res + 1] = txt
      pos = s:find(",", i, true)
      if not pos then break end
      pos = pos + 1
    else
      local e = s:find(",", pos, true)
      if e then
        res[#res + 1] = s:sub(pos, e - 1)
        pos = e + 1
      else
        res[#res + 1] = s:sub(pos)
        break
      end
    end
  end
  return res
end

-- The writer's own rows: 12 fields of integers, decimals and text, one row in five with a
-- field that needs quotes. Deterministic on every interpreter.
local function mixed_rows(n)
  local words = { "alpha", "beta", "gamma", "delta", "north", "south", "red", "blue" }
  local rows, seed = {}, 12345
  local function rand(m)
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed % m
  end
  for i = 1, n do
    local quoted = i % 5 == 0
    rows[i] = { i, rand(100000) / 100, words[rand(8) + 1], rand(1000000),
                quoted and ('say "' .. words[rand(8) + 1] .. '"') or words[rand(8) + 1],
                rand(1000) - 500, rand(100000) / 1000, words[rand(8) + 1] .. " " .. words[rand(8) + 1],
                quoted and (words[rand(8) + 1] .. ", " .. words[rand(8) + 1]) or "plain", rand(10),
                rand(10000000) / 10000, "" }
  end
  return rows
end

local function timed_rows(write_row, finish)
  local rows = mixed_rows(tonumber(file))
  collectgarbage()
  local t0 = clock()
  for i = 1, #rows do write_row(rows[i]) end
  finish()
  return clock() - t0, #rows
end

local cases = {}

function cases.write_mixed()
  local w = require("csv").writer(os.tmpname())
  local write = w.write
  return timed_rows(function(row) write(w, row) end, function() w:close() end)
end

function cases.concat_mixed()
  local f = assert(io.open(os.tmpname(), "w"))
  local concat = table.concat
  return timed_rows(function(row) f:write(concat(row, ","), "\n") end, function() f:close() end)
end

function cases.rows_conv()
  return each_row(require("csv").reader(file):rows())
end

function cases.rows_noconv()
  return each_row(require("csv").reader(file, true, false):rows())
end

function cases.read()
  local r = require("csv").reader(file)
  return each_row(r.read, r)  -- r.read(r, previous row): the extra argument is ignored
end

-- Keyed records, each field touched by its name as a user's loop does (record.price).
local function each_record(step, state, names)
  local n, fields, t0 = 0, 0, clock()
  local width = #names
  for record in step, state do
    n = n + 1
    for i = 1, width do
      if record[names[i]] ~= nil then fields = fields + 1 end
    end
  end
  touched = fields
  return clock() - t0, n
end

-- The same rows as tables keyed by the header's names.
function cases.records()
  local r, names = require("csv").reader(file)
  return each_record(r:records(), nil, names:copy())
end

-- Three columns of every row (the first, the middle and the last), chosen with `columns`; the
-- loop touches every field it is given.
function cases.columns()
  local csv = require "csv"
  local _, names = csv.reader(file)
  local width = #names
  local r = csv.reader(file, { columns = { 1, math.floor(width / 2) + 1, width } })
  return each_row(r:rows())
end

-- The same rows through a file object of the io library.
function cases.rows_iofile()
  local f = assert(io.open(file))
  local t, n = each_row(require("csv").reader(f):rows())
  f:close()
  return t, n
end

-- The same rows from the file's text in memory, handed out by a source in 64 KB chunks.
function cases.rows_source()
  local f = assert(io.open(file, "rb"))
  local text = f:read("*a")
  f:close()
  local pos, size, sub = 1, 65536, string.sub
  local r = require("csv").reader(function()
    local chunk = sub(text, pos, pos + size - 1)
    pos = pos + size
    if chunk ~= "" then return chunk end
  end)
  return each_row(r:rows())
end

function cases.write()
  local w = require("csv").writer(file .. ".out")
  local write = w.write
  local t, n = writer_case(function(row) write(w, row) end, function() w:close() end)
  os.remove(file .. ".out")
  return t, n
end

-- The writer with a sink that gathers lines and writes them to a file a thousand at a time, as
-- a buffering ltn12 sink does.
function cases.write_sink()
  local f = assert(io.open(file .. ".out", "w"))
  local parts, n, concat = {}, 0, table.concat
  local w = require("csv").writer(function(line)
    if line then n = n + 1; parts[n] = line end
    if n == 1000 or not line then f:write(concat(parts, "", 1, n)); n = 0 end
    return true
  end)
  local write = w.write
  local t, n_rows = writer_case(function(row) write(w, row) end, function() w:close() f:close() end)
  os.remove(file .. ".out")
  return t, n_rows
end

function cases.convert()
  local convert = require("csv").convert
  return writer_case(function(row) convert(row) end)
end

function cases.concat_write()
  local f = assert(io.open(file .. ".out", "w"))
  local concat = table.concat
  local t, n = writer_case(function(row) f:write(concat(row, ","), "\n") end,
                           function() f:close() end)
  os.remove(file .. ".out")
  return t, n
end

function cases.io_lines()
  local n, t0 = 0, clock()
  for _ in io.lines(file) do n = n + 1 end
  return clock() - t0, n
end

function cases.floor_new()
  return each_row(require("floor").rows(file, numeric, false))
end

function cases.floor_reuse()
  return each_row(require("floor").rows(file, numeric, true))
end

-- The API floor (bench/apifloor.cpp): the rows split and converted before the timed loop.
local function api_floor(convert, reuse)
  local floor = require "apifloor"
  local data = floor.load(file, convert)
  collectgarbage()
  return each_row(floor.rows(data, reuse))
end
function cases.api_rows_conv() return api_floor(true, true) end
function cases.api_rows_noconv() return api_floor(false, true) end
function cases.api_read_conv() return api_floor(true, false) end
function cases.api_records_conv()
  local floor = require "apifloor"
  local data = floor.load(file, true)
  local _, names = require("csv").reader(file)
  names = names:copy()
  collectgarbage()
  return each_record(floor.records(data, names), nil, names)
end

-- The API floor hands over exactly what the module does: rows, numbers, their sum and the
-- bytes of the strings.
function cases.api_check()
  local function digest(step)
    local rows, numbers, sum, bytes = 0, 0, 0, 0
    for row in step do
      rows = rows + 1
      for _, v in ipairs(row) do
        if type(v) == "number" then numbers, sum = numbers + 1, sum + v else bytes = bytes + #v end
      end
    end
    return table.concat({ rows, numbers, ("%.17g"):format(sum), bytes }, " ")
  end
  local floor = require "apifloor"
  for _, convert in ipairs({ true, false }) do
    local ours = digest(require("csv").reader(file, true, convert):rows())
    local theirs = digest(floor.rows(floor.load(file, convert), true))
    assert(ours == theirs, ("module %s, API floor %s"):format(ours, theirs))
  end
  return 0, 0
end

-- Line by line: `split` turns a line into its fields (a line it cannot match, such as one
-- half of a quoted field that spans two lines, gives none).
local function each_line(split)
  local lines, none = io.lines(file), {}
  return each_row(function()
    local line = lines()
    if line then return split(line) or none end
  end)
end

function cases.lpeg()
  local record = lpeg_record()
  local match = record.match
  return each_line(function(line) return match(record, line) end)
end

function cases.find_loop()
  return each_line(find_split)
end

function cases.penlight()
  local data = require "pl.data"
  local t0 = clock()
  local d = assert(data.read(file))
  local fields = 0
  for r = 1, #d do
    local row = d[r]
    for i = 1, #row do
      if row[i] ~= nil then fields = fields + 1 end
    end
  end
  touched = fields
  return clock() - t0, #d
end

local run = assert(cases[case], "unknown case " .. tostring(case))
local seconds, rows = run()
local status = io.open("/proc/self/status"):read("*a")
print(("%.4f %d %s %.4f"):format(seconds, rows, status:match("VmHWM:%s*(%d+)"),
  (last_wall or 0) - (first_wall or 0)))
