-- A reader loop, or only what comes before it, for counting the loop's instructions: run it
-- under callgrind twice, with and without "loop", and subtract.
-- usage: <lua> bench/loop_setup.lua BUILD_DIR FILE ours|floor rows|read|records [loop]
--   ours: the module's reader; floor: bench/apifloor.cpp's rows, split and converted before
--   the loop. The loop touches every field, as bench/case.lua's loops do.
local build, file, who, how, loop = arg[1], arg[2], arg[3], arg[4], arg[5] == "loop"
package.cpath = build .. "/?.so;" .. build .. "/bench/?.so;" .. package.cpath
local csv = require "csv"
local step, state
if who == "ours" then
  local r = csv.reader(file)
  if how == "rows" then
    step, state = r:rows()
  elseif how == "read" then
    step, state = r.read, r
  else
    step, state = r:records()
  end
else
  local floor = require "apifloor"
  local data = floor.load(file, true)
  if how == "records" then
    local _, names = csv.reader(file)
    step = floor.records(data, names:copy())
  else
    step = floor.rows(data, how == "rows")
  end
end
collectgarbage()
if not loop then return end
local fields = 0
if how == "records" then
  for record in step, state do
    for _ in pairs(record) do fields = fields + 1 end
  end
else
  for row in step, state do
    for i = 1, #row do
      if row[i] ~= nil then fields = fields + 1 end
    end
  end
end
