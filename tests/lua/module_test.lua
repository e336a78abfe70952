local csv = require "csv"
local t = csv_test

describe("the module", function()
  it("is the returned value and the global, with the five functions, the dialects and the settings", function()
    assert.are.equal(csv, _G.csv)
    assert.are.equal(csv, package.loaded.csv)
    local names = {}
    for k, v in pairs(csv) do
      if k ~= "threads" and k ~= "thread_min_size" and k ~= "ffi" and k ~= "dialects" then
        assert.are.equal("function", type(v))
      end
      names[#names + 1] = k
    end
    table.sort(names)
    local expected = { "convert", "dialects", "parse", "ranges", "reader", "sniff", "thread_min_size", "writer" }
    -- Under LuaJIT, `ffi` is read through the module's metatable, which switches rows when set.
    if rawget(csv, "ffi") ~= nil then expected[#expected + 1] = "ffi" end
    assert.is_boolean(csv.ffi)
    if csv_test.reader_threads then expected[#expected + 1] = "threads" end
    table.sort(expected)
    assert.are.same(expected, names)
    assert.is_number(csv.thread_min_size)
    assert.is_table(csv.dialects.postgres)
  end)

  it("gives handles and rows the registered metatables, each its own __index", function()
    local path = t.file_with("a,b\n1,2\n")
    local r, hdr = csv.reader(path)
    local w = csv.writer(t.tmpname())
    local reg = debug.getregistry()
    for obj, name in pairs({ [r] = "*CSV_RD", [w] = "*CSV_WT", [hdr] = "*CSV_ARR" }) do
      assert.are.equal(reg[name], getmetatable(obj))
      assert.are.equal(reg[name], reg[name].__index)
    end
    assert.is_function(r.read); assert.is_function(r.rows); assert.is_function(r.close)
    assert.is_nil(r.write)
    assert.is_function(w.write); assert.is_function(w.close); assert.is_nil(w.read)
    assert.is_function(hdr.copy); assert.is_function(hdr.index); assert.is_nil(hdr.close)
    r:close(); w:close()
  end)

  it("refuses a handle method called on anything but its own kind of handle", function()
    local r = csv.reader(t.file_with("a\n"), false)
    local w = csv.writer(t.tmpname())
    local cases = {
      { function() local _ = r.read(w) end, "'read' %(%*CSV_RD expected, got " },
      { function() local _ = r.read({}) end, "'read' %(%*CSV_RD expected, got table%)" },
      { function() local _ = r.read() end, "'read' %(%*CSV_RD expected, got no value%)" },
      { function() local _ = w.write(r, {}) end, "'write' %(%*CSV_WT expected, got " },
      { function() local _ = w.write(io.stdout, {}) end, "'write' %(%*CSV_WT expected, got " },
    }
    for i, case in ipairs(cases) do
      local ok, err = pcall(case[1])
      assert.is_false(ok, "case " .. i)
      assert.matches("bad argument #1 to " .. case[2], err)
    end
    assert.are.same({ "a" }, { r:read()[1] })
    r:close(); w:close()
  end)

  it("can be loaded twice in one state without harm", function()
    local reg = debug.getregistry()
    local before = reg["*CSV_RD"]
    local open = t.open_module()
    assert.are.equal(csv, open())
    assert.are.equal(before, reg["*CSV_RD"])
    assert.are.same(csv.parse("x,y"), { "x", "y" })
  end)
end)
