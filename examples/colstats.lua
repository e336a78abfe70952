-- Prints, for every column of a CSV file with a header row, its inferred type and a summary, then
-- how many rows were bad and the first few reasons.
-- Usage: lua5.1 examples/colstats.lua [file.csv]   (standard input when no file is named)
local csv = require "csv"

local name = arg[1] or "stdin"
local reader, header = csv.reader(name)
if not reader then
  io.stderr:write(("colstats: %s: %s\n"):format(name, header))
  os.exit(1)
end

local stats = {}
for i = 1, #header do
  stats[i] = { count = 0, numbers = 0, sum = 0, distinct = {}, ndistinct = 0 }
end

local rows, bad, reasons = 0, 0, {}
while true do
  local row, err = reader:read()
  if err then
    bad = bad + 1
    if #reasons < 5 then reasons[#reasons + 1] = err end
  elseif not row then
    break
  else
    rows = rows + 1
  end
  for i, value in ipairs(row or {}) do
    local s = stats[i]
    -- Empty values are counted nowhere: not in the count, not among the distinct values.
    if value ~= "" then s.count = s.count + 1 end
    if value == "" then
      -- nothing to summarise
    elseif type(value) == "number" then
      s.numbers = s.numbers + 1
      s.sum = s.sum + value
      s.min = math.min(s.min or value, value)
      s.max = math.max(s.max or value, value)
    elseif not s.distinct[value] then
      s.distinct[value] = true
      s.ndistinct = s.ndistinct + 1
    end
  end
end

print(("%d rows, %d columns"):format(rows, #header))
print(("%-12s %-7s %6s  %s"):format("column", "type", "count", "summary"))
for i, column in ipairs(header) do
  local s = stats[i]
  local kind, summary
  if s.numbers > 0 and s.numbers == rows then
    kind = "number"
    summary = ("min %g  max %g  mean %.6g"):format(s.min, s.max, s.sum / s.numbers)
  else
    kind = s.count == 0 and "empty" or "text"
    summary = ("%d distinct"):format(s.ndistinct)
  end
  print(("%-12s %-7s %6d  %s"):format(column, kind, s.count, summary))
end
if bad > 0 then
  print(("%d bad rows%s"):format(bad, bad > #reasons and (", the first " .. #reasons) or ""))
  for _, reason in ipairs(reasons) do print("  " .. reason) end
end
