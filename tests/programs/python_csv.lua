-- The module's side of python_test.sh: reads what Python's csv wrote with each dialect and
-- writes it again with the same dialect.
--   lua python_csv.lua MODULE DIR
local module, dir = arg[1], arg[2]
package.cpath = module:gsub("csv%.so$", "?.so") .. ";" .. package.cpath
local csv = require "csv"
for _, name in ipairs { "excel", "excel-tab", "unix" } do
  local r, header = assert(csv.reader(dir .. "/" .. name .. ".csv",
                                      { dialect = name, convert = false }))
  local w = assert(csv.writer(dir .. "/lua-" .. name .. ".csv", { dialect = name }))
  assert(w:write(header))
  for row in r:rows() do assert(w:write(row)) end
  assert(w:close())
end
