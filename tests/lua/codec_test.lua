local csv = require "csv"

-- Each case: the line given to parse and the fields expected (nil: parse returns nothing).
local parse_cases = {
  { "a,b,c", { "a", "b", "c" } },
  { "a,b,c\n", { "a", "b", "c" } },
  { "a,,c", { "a", "", "c" } },
  { "a,b,\r\n", { "a", "b", "" } },
  { "", { "" } },
  { "\n", { "" } },
  { '"a,b",c\n', { "a,b", "c" } },
  { '"a",b\n', { "a", "b" } },
  { '"a",b', { "a", "b" } },
  { '"a",\n', { "a", "" } },
  { '"a",\r\n', { "a", "" } },
  { '"a"\r\n', { "a" } },
  { '""', { "" } },
  { '"",""\n', { "", "" } },
  { 'a""b,c', { 'a"b', "c" } },
  { '"x ""y"" z",w\n', { 'x "y" z', "w" } },
  { 'ab"c', { 'ab"c' } },
  { '"abc', nil },
  { 'a,"abc', nil },
  { " a ,b", { " a ", "b" } },
  { '"a"x,b\n', { "ax", "b" } },
  { '"a"x""b,c', { 'ax""b', "c" } },
  { '"he said:"wonderful."",x', { 'he said:wonderful.""', "x" } },
  { '"a" ,b', { "a ", "b" } },
  { "a\r,b\n", { "a\r", "b" } },
  { 'x,"a\r"\r\n', { "x", "a\r" } },
  { '"a""""b"\n', { 'a""b' } },
  { '""""\n', { '"' } },
  { '"""a"""', { '"a"' } },
  { 'a""""b', { 'a""b' } },
  { "a\0b,c", { "a\0b", "c" } },
  { '"a\nb",c', { "a\nb", "c" } },
  { ("x"):rep(100000) .. ",y", { ("x"):rep(100000), "y" } },
  { "1,2.5", { "1", "2.5" } },
}

-- Each case: the arguments of convert and the line expected.
local convert_cases = {
  { { { "a", "b", "c" } }, "a,b,c" },
  { { { "a,b", "c" } }, '"a,b",c' },
  { { { 'say "hi"', "x" } }, '"say ""hi""",x' },
  { { { "", "x", "" } }, ",x," },
  { { { 1, 2.5, "x" } }, "1,2.5,x" },
  -- Numbers as this Lua's tostring writes them (5.3 and later write 2^53 as an integer, -0.0
  -- as "-0.0").
  { { { 1e15, 0.1, -0.0, 2^53, 1e100 } },
    table.concat({ tostring(1e15), "0.1", tostring(-0.0), tostring(2^53), "1e+100" }, ",") },
  { { { "line1\nline2", "cr\r" } }, '"line1\nline2","cr\r"' },
  { { { "a;b", "c" }, ";" }, '"a;b";c' },
  { { { "a,b", "c" }, ";" }, "a,b;c" },
  { { { "a", "b" }, ";;" }, "a;b" },
  { { { "a\0b", "c" } }, "a\0b,c" },
  { { {} }, "" },
}

describe("parse", function()
  for _, case in ipairs(parse_cases) do
    it(("splits %q"):format(case[1]:sub(1, 40)), function()
      local fields = csv.parse(case[1])
      if case[2] == nil then
        assert.are.equal(0, select("#", csv.parse(case[1])))
      else
        assert.are.same(case[2], fields)
        assert.is_nil(getmetatable(fields))
      end
    end)
  end

  it("takes a number as its text and refuses values with none", function()
    assert.are.same({ "12" }, csv.parse(12))
    for _, bad in ipairs({ "nil", "{}", "true" }) do
      local ok, err = pcall(loadstring("local _ = require('csv').parse(" .. bad .. ")"))
      assert.is_false(ok)
      assert.matches("bad argument #1 to 'parse' %(string expected, got %a+%)", err)
    end
  end)
end)

describe("convert", function()
  for _, case in ipairs(convert_cases) do
    it(("joins into %q"):format(case[2]), function()
      assert.are.equal(case[2], csv.convert(unpack(case[1])))
    end)
  end

  it("reads back every line it writes", function()
    local rows = {
      { 'a"b', "c,d", "e\nf", "g\r\nh", "", " ", '"', '""', "\r", "\n" },
      { "\0", "x\0y", "end" },
    }
    for _, row in ipairs(rows) do
      assert.are.same(row, csv.parse(csv.convert(row)))
    end
  end)

  it("joins long rows exactly", function()
    local row, parts = {}, {}
    for i = 1, 5000 do
      row[i] = i % 2 == 0 and ("f" .. i) or i
      parts[i] = tostring(row[i])
    end
    assert.are.equal(table.concat(parts, ","), csv.convert(row))
  end)

  local errors = {
    { "local _ = csv.convert()", "bad argument #1 to 'convert' (table expected, got no value)" },
    { "local _ = csv.convert('a,b')", "bad argument #1 to 'convert' (table expected, got string)" },
    { "local _ = csv.convert({'a', true})",
      "bad argument #1 to 'convert' (string or number expected at index 2, got boolean)" },
    { "local _ = csv.convert({{}})",
      "bad argument #1 to 'convert' (string or number expected at index 1, got table)" },
    { "local _ = csv.convert({'a'}, {})", "bad argument #2 to 'convert' (string expected, got table)" },
  }
  local holed = { "x", "y", "z" }
  holed[2] = nil
  if #holed == 3 then -- where this Lua's length operator sees past the hole
    errors[#errors + 1] = { "local t = {'x', 'y', 'z'} t[2] = nil local _ = csv.convert(t)",
      "bad argument #1 to 'convert' (string or number expected at index 2, got nil)" }
  end
  for _, sep in ipairs({ "''", "'\"'", "'\\r'", "'\\n'" }) do
    errors[#errors + 1] = { "local _ = csv.convert({'a'}, " .. sep .. ")",
      "bad argument #2 to 'convert' (separator must not be empty, a double quote, CR or LF)" }
  end
  for _, case in ipairs(errors) do
    it("refuses: " .. case[1], function()
      local ok, err = pcall(loadstring("local csv = require 'csv' " .. case[1]))
      assert.is_false(ok)
      assert.are.equal(case[2], err:gsub("^[^:]*:%d+: ", ""))
    end)
  end

  it("writes numbers as this interpreter's tostring does, halfway cases included", function()
    local seed = 7
    local function random(n)
      seed = (seed * 1103515245 + 12345) % 2147483648
      return seed % n
    end
    local values = { 145491839146705, -145491839146705, 17437061516038.5, 0.5, 1e300, 2^63 }
    for _ = 1, 3000 do
      -- 15-digit integers, and their halves: a 5 in the 15th digit makes an exact tie.
      local n = 100000000000000 + random(900000) * 1000000000 + random(1000000000)
      values[#values + 1] = n
      values[#values + 1] = (n - n % 10 + 5) / 10
      values[#values + 1] = n * 10 ^ (random(40) - 20)
      -- The commonest numbers of data: whole numbers up to and past a billion, short decimals.
      values[#values + 1] = random(2400000000) - 1200000000
      values[#values + 1] = (random(2000000) - 1000000) / 10 ^ random(9)
    end
    for _, v in ipairs({ 999999999, -999999999, 1e9, -1e9, 0, -0.0, 0.0001, 0.00009999 }) do
      values[#values + 1] = v
    end
    for _, v in ipairs(values) do
      assert.are.equal(tostring(v), csv.convert({ v }))
      assert.are.equal(1, debug.getregistry()["*CSV_ARR"].index({ v }, tostring(v)))
    end
  end)

  it("still works after refusing an element", function()
    pcall(csv.convert, { true })
    assert.are.equal("a,b", csv.convert({ "a", "b" }))
  end)
end)
