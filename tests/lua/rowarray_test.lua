local csv = require "csv"
local t = csv_test

describe("row arrays", function()
  local r, hdr = csv.reader(t.file_with("id,name,age\n10,20,30\n40,50,60\n"))

  it("find a column by name", function()
    assert.are.equal(2, hdr:index("name"))
    assert.are.equal(-1, hdr:index("nome"))
    assert.are.equal(-1, hdr:index(""))
  end)

  it("match numbers by their text", function()
    local row = { 10, 20 }
    assert.are.equal(2, hdr.index(row, "20"))
    assert.are.equal(2, hdr.index(row, 20))
    assert.are.equal(1, hdr.index({ 0.5 }, "0.5"))
  end)

  it("skip values that have no text and refuse a missing name", function()
    assert.are.equal(3, hdr.index({ true, {}, "x" }, "x"))
    local ok, err = pcall(function() hdr:index() end)
    assert.is_false(ok)
    assert.matches("bad argument #1 to 'index' %(string expected, got no value%)", err)
    ok, err = pcall(hdr.index, "x", "y")
    assert.is_false(ok)
    assert.matches("table expected, got string", err)
  end)

  it("find the lowest position, and only positions", function()
    local out_of_order = {}
    for i = 20, 1, -1 do out_of_order[i] = (i == 10 or i == 13) and "x" or "y" end
    local cases = {
      { out_of_order, 10 },
      { { [3] = "x", [1] = "y", [7] = "x", [5] = "x" }, 3 },
      { { a = "x", [0] = "x", [-2] = "x", [1.5] = "x" }, -1 },
      { { [1e300] = "x" }, 1e300 },
      { { "y", a = "x", [12] = "x" }, 12 },
    }
    for _, case in ipairs(cases) do
      assert.are.equal(case[2], hdr.index(case[1], "x"))
    end
  end)

  it("copy a length beyond what an int counts", function()
    local sparse = {}
    for k = 0, 32 do sparse[2 ^ k] = k end
    if #sparse <= 2147483647 then return end  -- Lua 5.1, 5.2, LuaJIT: borders fit an int
    local copy = hdr.copy(sparse)
    assert.are.same(sparse, copy)
  end)

  it("copy into a plain table that outlives the next row", function()
    local copy = hdr:copy()
    assert.are.same(hdr, copy)
    assert.is_nil(getmetatable(copy))
    assert.is_nil(copy.index)
    local kept
    for row in r:rows() do kept = kept or row:copy() end
    assert.are.same({ 10, 20, 30 }, kept)
    assert.are.same({ 1, 2 }, hdr.copy({ 1, 2, nil, x = 4 }))
  end)
end)
