-- Costs that must not grow with what the program has elsewhere: options with many names or
-- texts, and reads whose warn function raises, in a program with a large heap.
--   lua5.1 bench/costs.lua BUILD_DIR   (also luajit, lua5.4 with their builds)
package.cpath = (arg[1] or "build") .. "/?.so;" .. package.cpath
local csv = require "csv"
local clock = os.clock

local function best_of(rounds, fn)
  local best = math.huge
  for _ = 1, rounds do
    collectgarbage()
    local t0 = clock()
    fn()
    best = math.min(best, clock() - t0)
  end
  return best
end

print(("## %s"):format(jit and jit.version or _VERSION))

-- text naming every column of a 30,000-column header.
local names, values = {}, {}
for i = 1, 30000 do names[i], values[i] = "c" .. i, tostring(i) end
local wide = table.concat(names, ",") .. "\n" .. table.concat(values, ",") .. "\n"
print(("reader() with text naming 30,000 columns: %.3f s"):format(best_of(3, function()
  csv.reader(wide, { string = true, text = names })
end)))

-- na with 1 and 10,000 texts over 100,000 fields, every field touched.
local lines = {}
for i = 1, 10000 do
  local row = {}
  for j = 1, 10 do row[j] = "v" .. ((i * 10 + j) % 977) end
  lines[i] = table.concat(row, ",")
end
local data = "h1,h2,h3,h4,h5,h6,h7,h8,h9,h10\n" .. table.concat(lines, "\n") .. "\n"
local per_na = {}
for _, n in ipairs({ 1, 10000 }) do
  local na = {}
  for i = 1, n do na[i] = "m" .. i end
  per_na[n] = best_of(3, function()
    local r = csv.reader(data, { string = true, na = na })
    local touched = 0
    for row in r:rows() do for k = 1, #row do if row[k] then touched = touched + 1 end end end
    assert(touched == 100000)
  end)
  print(("rows() over 100,000 fields with %d na texts: %.4f s"):format(n, per_na[n]))
end
print(("  10,000 texts / 1 text: %.2f"):format(per_na[10000] / per_na[1]))

-- Reads whose warn function raises, caught by pcall, with a 100 MB heap of live tables: the cost
-- of a read against one whose warn function returns.
local heap = {}
for i = 1, 1000000 do heap[i] = { i, i + 0.5, tostring(i) } end
collectgarbage()
local heap_mb = collectgarbage("count") / 1024
for _, size in ipairs({ 8 * 1024, 256 * 1024 }) do
  local row = "1," .. ("x"):rep(size) .. "\n"
  local reads = size > 65536 and 200 or 2000
  local function pass(raising)
    -- The first row makes column 2 numeric: every row after it is a bad field.
    local first = "2,3\n"
    local r = csv.reader(function() local s = first or row first = nil return s end, {
      header = false, warn = function() if raising then error("stop") end end })
    for _ = 1, reads do pcall(r.read, r) end
  end
  local plain = best_of(3, function() pass(false) end) / reads
  local raising = best_of(3, function() pass(true) end) / reads
  print(("rows of %3d KB, %.0f MB heap: a read %.4f ms, a read whose warn raises %.4f ms (%.2fx)")
    :format(math.floor(size / 1024), heap_mb, plain * 1000, raising * 1000, raising / plain))
end
