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
