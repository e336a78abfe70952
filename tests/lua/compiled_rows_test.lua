-- Under LuaJIT, rows built by compiled Lua code (csv.ffi) against rows built through the C API:
-- every result, message and position the same.
local csv = require "csv"
local t = csv_test

local compiled = rawget(csv, "ffi") == nil and csv.ffi ~= nil and jit ~= nil
local started_on = csv.ffi

-- Every result of reading input() with `options` by `how` ("read", "rows" or "records"), with
-- the reader's position after each, errors caught: in the mode `ffi`.
local function results(ffi, input, options, how)
  csv.ffi = ffi
  local r = csv.reader(input(), options)
  if not r then return { "no reader" } end
  local out = {}
  local function note(...) out[#out + 1] = { n = select("#", ...), ... } end
  if how == "read" then
    while true do
      local row, err = r:read()
      if row == nil and err == nil then break end
      note(row and (row.copy and row:copy() or row) or false, err, r:position())
    end
  else
    local step = how == "rows" and r:rows() or r:records()
    while true do
      local ok, row = pcall(step)
      if ok and row == nil then
        note("end", select("#", step()))  -- how many values the end gives
        break
      end
      note(ok and (how == "rows" and row:copy() or row) or false, not ok and row or nil,
        r:position())
    end
  end
  return out
end

local function assert_same_both_ways(input, options, how)
  local c_api = results(false, input, options, how)
  local built = results(true, input, options, how)
  csv.ffi = started_on
  assert.are.same(c_api, built)
end

local CASES = {
  { "a,b,c\n1,2.5,x\n3,-4e2,y\n,,\n", {} },
  { "a,b,c\n1,2.5,x\n3,-4e2,y\n", { header = false } },
  { "a,b\n1,NA\nNA,2\n3,\n", { na = { "NA" }, missing = "none" } },
  { "a,b,c\n1,2,3\n4,5\n6\n7,8,9,10\n", { ragged = true } },
  { "a,b,c\n1,2,3\n4,5\n6\n", { ragged = true, columns = { "c", "a", "a" } } },
  { "a,b\n1,x\n2,3\nq,4\n", { warn = false } },
  { "a;b\n1,5;2\n3;4,25\n", { sep = ";", decimal = "," } },
  { 'a,b\n"x ""y""",1\n"two\nlines",2\n"",3\n', {} },
  { 'a,b\n"a \\"b\\" c",1\n', { escape = "\\" } },
  { "a,b\n 1 , x \n", { trim = true } },
  { "a,b\n1,2\n3,4,5\n6,7\n", {} },
  { 'a,b\n1,"2\n', {} },
  { "id,code\n007,x\n12,y\n", { text = { "id" } } },
  { "a,a,b\n1,2,3\n", {} },
  { "x\n" .. ("1,"):rep(300) .. "1\n", { header = false, ragged = true } },
}
-- Rows past the straight stores: numbers and texts in groups of 20, a few texts among numbers,
-- and keyed by 24 names.
local function wide(width, field)
  local names, row = {}, {}
  for i = 1, width do names[i], row[i] = "c" .. i, field(i) end
  return table.concat(names, ",") .. "\n" .. table.concat(row, ",") .. "\n"
      .. table.concat(row, ",") .. "\n"
end
CASES[#CASES + 1] = { wide(40, function(i) return i % 2 == 0 and i or "t" .. i end), {} }
CASES[#CASES + 1] = { wide(20, function(i) return i % 9 == 0 and '"q,' .. i .. '"' or i end), {} }
CASES[#CASES + 1] = { wide(24, function(i) return i % 3 == 0 and "" or i end), {} }

describe("rows built by compiled Lua code", function()
  it("are on under LuaJIT with the JIT on, and csv.ffi switches them", function()
    if not compiled then
      assert.is_false(csv.ffi)
      return pending("PUC Lua: rows are always built through the C API")
    end
    assert.are.equal(os.getenv("CSV_FFI") ~= "0", started_on)
    local methods = getmetatable(csv.reader("a\n1\n", { string = true }))
    csv.ffi = true
    local built_read = methods.read
    csv.ffi = false
    assert.is_false(csv.ffi)
    local c_read = methods.read
    assert.are_not.equal(built_read, c_read)
    csv.ffi = true
    assert.is_true(csv.ffi)
    assert.are.equal(built_read, methods.read)
    csv.ffi = started_on
  end)

  it("give what the C API gives on every case, by every method and every route", function()
    if not compiled then return pending("LuaJIT only") end
    for _, case in ipairs(CASES) do
      local text, options = case[1], case[2]
      local path = t.file_with(text)
      local as_text = { string = true }
      for k, v in pairs(options) do as_text[k] = v end
      local routes = {
        { function() return path end, options },
        { function() return text end, as_text },
        { function()  -- a source handing out the text in chunks of 3 bytes
            local at = 1
            return function()
              local chunk = text:sub(at, at + 2)
              at = at + 3
              return chunk ~= "" and chunk or nil
            end
          end, options },
      }
      for _, route in ipairs(routes) do
        for _, how in ipairs({ "read", "rows", "records" }) do
          if how ~= "records" or options.header ~= false then
            assert_same_both_ways(route[1], route[2], how)
          end
        end
      end
    end
  end)

  it("give what the C API gives on random files of numbers, texts and missing values", function()
    if not compiled then return pending("LuaJIT only") end
    local seed = 7
    local function rand(n)
      seed = (seed * 1103515245 + 12345) % 2147483648
      return math.floor(seed / 65536) % n
    end
    local FIELDS = { "", "0", "12", "-1.5", "2.373358e+00", "1234567890123456789", "NA", "x",
                     '"q,r"', '"a ""b"""', "é", "0x1F", "  3", "7" }
    for _ = 1, 60 do
      local width, lines = 1 + rand(12), {}
      for i = 1, 1 + rand(40) do
        local fields = {}
        for j = 1, width + (rand(10) == 0 and 1 or 0) do
          fields[j] = FIELDS[rand(#FIELDS) + 1]
        end
        lines[i] = table.concat(fields, ",")
      end
      local path = t.file_with(table.concat(lines, "\n") .. "\n")
      local options = { header = rand(2) == 0, ragged = rand(3) == 0, warn = false,
                        na = rand(2) == 0 and { "NA" } or nil, infer = 1 + rand(3) }
      for _, how in ipairs({ "read", "rows" }) do
        assert_same_both_ways(function() return path end, options, how)
      end
    end
  end)

  it("give what the C API gives from a reader thread", function()
    if not compiled then return pending("LuaJIT only") end
    local lines = { "a,b,c" }
    for i = 1, 5000 do lines[#lines + 1] = ("%d,%d.25,t%d"):format(i, i, i) end
    lines[#lines + 1] = "x,1,2"
    local path = t.file_with(table.concat(lines, "\n") .. "\n")
    for _, how in ipairs({ "read", "rows", "records" }) do
      assert_same_both_ways(function() return path end, { threads = true, warn = false }, how)
    end
  end)

  it("survive a warn function that reads or closes the reader mid-row", function()
    if not compiled then return pending("LuaJIT only") end
    local path = t.file_with("a,b\n1,2\n3,x\n5,6\n7,8\n")
    for _, action in ipairs({ "read", "close" }) do
      local got = {}
      for _, ffi in ipairs({ false, true }) do
        csv.ffi = ffi
        local r
        r = csv.reader(path, {
          warn = function() if action == "close" then r:close() else r:read() end end })
        got[ffi] = t.read_all(r)
      end
      csv.ffi = started_on
      assert.are.same(got[false], got[true])
    end
  end)
end)
