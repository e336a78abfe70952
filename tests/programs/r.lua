-- The module's side of r_test.sh: reads R's files and writes them again in the same form.
--   lua r.lua MODULE DIR
local module, dir = arg[1], arg[2]
package.cpath = module:gsub("csv%.so$", "?.so") .. ";" .. package.cpath
local csv = require "csv"

-- How each of R's writers writes, for reading and for writing back: write.csv and write.csv2
-- give the row names a column of their own ("" in the header), write.table a header one short.
local forms = {
  ["write.csv"] = { read = { dialect = "r" }, write = { dialect = "r", numbers = "exact" } },
  ["write.csv2"] = { read = { dialect = "r", sep = ";", decimal = "," },
                     write = { dialect = "r", sep = ";", decimal = ",", numbers = "exact" } },
  -- write.table escapes quotes with a backslash (its qmethod "escape").
  ["write.table"] = { read = { dialect = "r", sep = " ", row_names = true, escape = "\\" },
                      write = { dialect = "r", sep = " ", escape = "\\", numbers = "exact" } },
}
for name, form in pairs(forms) do
  local r, header = assert(csv.reader(dir .. "/" .. name, form.read))
  local w = assert(csv.writer(dir .. "/lua-" .. name, form.write))
  local names = header:copy()
  if name == "write.table" then table.remove(names, 1) end  -- the header one short again
  -- R quotes every name and text; the module quotes what could be taken for a missing value.
  w:write(names)
  for row in r:rows() do assert(w:write(row)) end
  assert(w:close())
end
