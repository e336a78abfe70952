local csv = require "csv"
local t = csv_test

describe("writer", function()
  it("writes quoted lines ending in LF", function()
    local path = t.tmpname()
    local w = csv.writer(path)
    assert.is_true(w:write({ "a", "b,c", 3 }))
    assert.is_true(w:write({}))
    assert.is_true(w:write({ "l1\nl2", 'q"', "a\0b", 0.5 }))
    assert.is_true(w:close())
    assert.are.equal('a,"b,c",3\n\n"l1\nl2","q""",a\0b,0.5\n', t.read_file(path))
  end)

  it("writes standard output by default", function()
    local out = t.run([[
      local w = require("csv").writer(nil, ";")
      w:write({"a", "b;c", 1})
      w:write({"x"})
    ]])
    assert.are.equal('a;"b;c";1\nx\n', out)
  end)

  it("fails on what cannot be opened", function()
    for _, name in ipairs({ "/tmp", "/nonexistent/out.csv", "x\0y" }) do
      local w, err = csv.writer(name)
      assert.is_nil(w)
      assert.are.equal("cannot open file", err)
    end
  end)

  it("reports a full disk", function()
    local w = csv.writer("/dev/full")
    assert.is_true(w:write({ "short" }))  -- still in the stream's buffer
    assert.are.same({ nil, "write error: No space left on device" }, { w:close() })

    w = csv.writer("/dev/full")
    local ok, err
    for _ = 1, 10000 do
      ok, err = w:write({ ("x"):rep(100) })
      if not ok then break end
    end
    assert.is_nil(ok)
    assert.are.equal("write error: No space left on device", err)
    assert.are.same({ nil, "write error: No space left on device" }, { w:close() })
    assert.is_true(w:close())
  end)

  it("refuses writes once closed", function()
    local w = csv.writer(t.tmpname())
    assert.is_true(w:close())
    assert.are.same({ nil, "writer is closed" }, { w:write({ "a" }) })
  end)

  it("refuses bad arguments", function()
    local w = csv.writer(t.tmpname())
    local cases = {
      { function() w:write("a,b") end, "bad argument #1 to 'write' (table expected, got string)" },
      { function() w:write({ "a", {} }) end,
        "bad argument #1 to 'write' (string or number expected at index 2, got table)" },
      { function() w.write({}) end, "bad argument #1 to 'write' (*CSV_WT expected, got table)" },
      { function() csv.writer(t.tmpname(), "\r") end,
        "bad argument #2 to 'writer' (separator must not be empty, a double quote, CR or LF)" },
    }
    t.expect_errors(cases)
    assert.is_true(w:write({ "still", "fine" }))
    w:close()
  end)

  it("quotes a byte-order mark that would start the file", function()
    local path = t.tmpname()
    local w = csv.writer(path)
    w:write({ "\239\187\191x", "\239\187\191y" })
    w:write({ "\239\187\191z" })
    w:close()
    assert.are.equal('"\239\187\191x",\239\187\191y\n\239\187\191z\n', t.read_file(path))
    assert.are.same({ "\239\187\191x", "\239\187\191y" }, csv.reader(path, false):read())
  end)

  it("quotes the first field when the line's first bytes would form a mark", function()
    for _, case in ipairs({ { "\239", { "", "\187\191" } }, { "\187", { "\239", "\191x" } },
                            { "\191", { "\239\187", "" } }, { ",", { "\239\187\191" } } }) do
      local sep, row = case[1], case[2]
      local path = t.tmpname()
      local w = csv.writer(path, sep)
      w:write(row)
      w:close()
      assert.are.equal('"', t.read_file(path):sub(1, 1))
      assert.are.same(row, csv.reader(path, false, false, sep):read())
    end
  end)

  it("writes rows that read back the same", function()
    local bytes = {}
    for b = 0, 255 do bytes[#bytes + 1] = string.char(b) end
    local rows = {
      { "plain", "", " spaced ", "a,b", "a;b", 'say "hi"', '"', '""' },
      { "line1\nline2", "cr\r", "\r\n", "\n\n", "tail\r", "\0", "a\0b\0", "\r\r" },
      { table.concat(bytes), table.concat(bytes):reverse(), "x", "y", "z", "", "" , "" },
    }
    for _, sep in ipairs({ ",", ";", "\t", "|" }) do
      local path = t.tmpname()
      local w = csv.writer(path, sep)
      for _, row in ipairs(rows) do assert.is_true(w:write(row)) end
      assert.is_true(w:close())
      local r = csv.reader(path, false, false, sep)
      for _, row in ipairs(rows) do
        local got, err = r:read()
        assert.are.same(row, got, err)
      end
      assert.are.equal(0, select("#", r:read()))
    end
  end)
end)
