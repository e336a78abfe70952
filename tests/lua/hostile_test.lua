-- Inputs and faults that a CSV module meets in the wild. The interpreter must survive, good rows
-- before the fault must arrive, and the outcome must be a clear message.
local csv = require "csv"
local t = csv_test

local MESSAGES = {
  "^line %d+: wrong number of columns %d+, expecting %d+$",
  "^line %d+: conversion failed on field %d+$",
  "^line %d+: unclosed quoted field$",
}

local function known(message)
  for _, pattern in ipairs(MESSAGES) do
    if message:match(pattern) then return true end
  end
  return false
end


describe("hostile input", function()
  it("a 100 MB line and a 50 MB quoted field #slow", function()
    local long = ("x"):rep(100 * 1000 * 1000)
    local path = t.file_with("a,b\n" .. long .. ",1\n")
    local r = csv.reader(path)
    local row = r:read()
    assert.are.equal(#long, #row[1])
    assert.are.equal(1, row[2])
    long = nil
    collectgarbage()

    local chunk = ('a,"b"\n'):rep(math.floor(50 * 1000 * 1000 / 6))
    local f = assert(io.open(path, "wb"))
    f:write('"', chunk:gsub('"', '""'), '",end\n')
    f:close()
    row = csv.reader(path, false):read()
    assert.are.equal(#chunk, #row[1])
    assert.are.equal(chunk, row[1])
    assert.are.equal("end", row[2])
    os.remove(path)
  end)

  it("100,000 columns", function()
    local fields = {}
    for i = 1, 100000 do fields[i] = i % 7 end
    local line = table.concat(fields, ",")
    local r, hdr = csv.reader(t.file_with(line .. "\n" .. line .. "\n" .. line .. ",8\n"))
    assert.are.equal(100000, #hdr)
    local row = r:read()
    assert.are.equal(100000, #row)
    assert.are.equal(99999 % 7, row[99999])
    assert.are.same({ nil, "line 2: wrong number of columns 100001, expecting 100000" },
                    { r:read() })
  end)

  it("a file of only quotes", function()
    -- An opening quote, then pairs: an odd count ends inside the field.
    local r = csv.reader(t.file_with(('"'):rep(100000)), false)
    local row = r:read()
    assert.are.equal(1, #row)
    assert.is_true(row[1] == ('"'):rep(49999), "49999 quotes")
    r = csv.reader(t.file_with(('"'):rep(100001)), false)
    assert.are.same({ nil, "line 1: unclosed quoted field" }, { r:read() })
    assert.are.equal(0, select("#", r:read()))
  end)

  it("a file of only separators", function()
    local r = csv.reader(t.file_with((","):rep(100000) .. "\n" .. (","):rep(99999)), false)
    local row = r:read()
    assert.are.equal(100001, #row)
    assert.are.equal("", row[100001])
    assert.are.same({ nil, "line 2: wrong number of columns 100000, expecting 100001" },
                    { r:read() })
  end)

  it("binary noise", function()
    local bytes, state = {}, 99
    for i = 1, 200000 do
      state = (state * 1103515245 + 12345) % 2147483648
      bytes[i] = string.char(math.floor(state / 65536) % 256)
    end
    local path = t.file_with(table.concat(bytes))
    for _, args in ipairs({ { false, false }, { false, true }, { true, true, ";" } }) do
      local r = csv.reader(path, unpack(args))
      if r then
        for _, outcome in ipairs(t.read_all(r)) do
          assert.is_true(outcome[1] ~= nil or known(outcome[2]), outcome[2])
        end
      end
    end
  end)

  it("a truncated CR LF", function()
    local r = csv.reader(t.file_with("a,b\r\n1,2\r\n3,4\r"))
    assert.are.same({ { 1, 2 }, { 3, 4 } }, t.read_all(r))
  end)

  it("a file removed or made unreadable while it is read", function()
    local lines = { "n" }
    for i = 1, 5000 do lines[#lines + 1] = tostring(i) end
    local path = t.file_with(table.concat(lines, "\n") .. "\n")
    local r = csv.reader(path)
    assert.are.same({ 1 }, r:read())
    os.execute("chmod 000 " .. path)
    os.remove(path)
    local n = 1
    for row in r:rows() do
      n = n + 1
      assert.are.equal(n, row[1])
    end
    assert.are.equal(5000, n)
  end)

  it("a read error", function()
    local out = t.run([[
      local r = require("csv").reader("stdin", false)
      print(r:read())
      print(r:read())
    ]], "< /")
    assert.are.equal("nil\tline 1: read error: Is a directory\n\n", out)
  end)

  it("standard output closed under a writer", function()
    local _, err, ok = t.run([[
      local w = require("csv").writer()
      local results = { w:write({"a", "b"}) }
      for _ = 1, 2000 do
        local done, msg = w:write({("x"):rep(50)})
        if not done then results = { done, msg } break end
      end
      io.stderr:write(tostring(results[1]), " ", tostring(results[2]), "\n")
      local closed, why = w:close()
      io.stderr:write(tostring(closed), " ", tostring(why), " ", tostring(w:close()), "\n")
    ]], ">&-")
    assert.is_true(ok)
    assert.are.equal("nil write error: Bad file descriptor\n"
      .. "nil write error: Bad file descriptor true\n", err)
  end)
end)

-- Only the sanitizer host can make Lua's allocator fail.
local fail_after = _G.csv_host_fail_after
describe("memory pressure", function()
  if not fail_after then
    pending("runs only in the sanitizer host")
    return
  end

  local function operations_under_test()
    local path = t.file_with("id,text\n1,\"a\"\"b\"\n2,x\n")
    local wide = {}
    for i = 1, 300 do wide[i] = i % 3 == 0 and "q,\"" or i end
    local wide_line = csv.convert(wide)
    local out = t.tmpname()
    local operations = {
      function() return csv.parse(wide_line) end,
      function() return #csv.convert(wide, ";") end,  -- a line kept nowhere: each call makes it
      function()
        local r, hdr = csv.reader(path)
        local rows = { hdr:copy() }
        for row in r:rows() do rows[#rows + 1] = row:copy() end
        return rows
      end,
      function()
        local r = csv.reader(path, false, false)
        local rows = {}
        for row in function() return r:read() end do rows[#rows + 1] = row end
        return rows
      end,
      function()
        local w = csv.writer(out)
        w:write(wide)
        w:close()
        return csv.reader(out, false, false):read()
      end,
      function()  -- a reader with every kind of option, through records()
        local r = csv.reader("# made by a tool\nzip,n,s\n'01234',NA,'a,b'\n02139,5,x,extra\n3,y,z\n", {
          string = true, skip = 1, quote = "'", ragged = true, text = { "zip" }, na = { "NA" },
          missing = false, warn = function() end })
        local rows = {}
        local step = r:records()
        while true do
          local ok, record = pcall(step)
          if ok and not record then break end
          if not ok and record:find("not enough memory") then error(record, 0) end
          rows[#rows + 1] = record  -- a record, or a bad row's message
        end
        return rows
      end,
      function()  -- sniffing a source, then reading with what was found
        local chunks = { "# zones\n#code\tzone\n", "AD\tEurope/Andorra\n# Gulf\nAE\tAsia/Dubai\n" }
        local i = 0
        local source = function() i = i + 1 return chunks[i] end
        local options = assert(csv.sniff(source))
        local rows = {}
        for row in csv.reader(source, options):rows() do rows[#rows + 1] = row:copy() end
        return { options.names, rows }
      end,
      function()  -- a writer with every kind of option, into a sink
        local lines = {}
        local w = csv.writer(function(line) lines[#lines + 1] = line return true end,
          { fields = { "a", "b" }, numbers = "exact", eol = "\r\n", quoting = "all", quote = "'" })
        w:write({ a = 0.1 + 0.2, b = "it's" })
        w:close()
        return lines
      end,
      function()  -- a reader of an io file, then of a source, through read()
        local f = assert(io.open(path, "rb"))
        local rows = {}
        for row in function() return csv.reader(f):read() end do rows[#rows + 1] = row end
        f:close()
        local chunks = { "a,b\n1,", "2\n3,4\n" }
        local r = csv.reader(function() return table.remove(chunks, 1) end, { convert = false })
        for row in function() return r:read() end do rows[#rows + 1] = row end
        return rows
      end,
      function()  -- a writer of an io file
        local f = assert(io.open(out, "wb"))
        local w = csv.writer(f, { header = true, fields = { "x" } })
        w:write({ x = "a\nb" })
        w:close()
        f:close()
        return t.read_file(out)
      end,
    }
    return operations
  end

  it("every operation fails cleanly at every allocation, then works again", function()
    local operations = operations_under_test()
    for i, operation in ipairs(operations) do
      local want = operation()
      local failures = 0
      for budget = 0, 20000, 97 do
        local ok, got = t.with_budget(budget, operation)
        if ok then
          assert.are.same(want, got)
        else
          failures = failures + 1
          assert.are.equal("not enough memory", got:gsub("^.-:%d+: ", ""), "operation " .. i)
        end
      end
      assert.is_true(failures > 0, "operation " .. i .. " never met a failure")
      assert.are.same(want, operation())
    end
  end)

  -- Failed runs leave handles half made for the collector, which finalises them inside later
  -- runs' allocations: every budget, one after another, with no collection between.
  it("every operation fails cleanly at each budget in turn, garbage of failed runs left", function()
    if _G.csv_host_thread_sanitizer then return pending("thousands of raises: not under tsan") end
    local operations = operations_under_test()
    local function attempt(budget, operation)
      fail_after(budget)
      local ok, got = pcall(operation)
      fail_after(nil)
      return ok, got
    end
    for i, operation in ipairs(operations) do
      local want = operation()
      local budget, last = 0, nil
      repeat
        local ok, got = attempt(budget, operation)
        if ok then
          assert.are.same(want, got, "operation " .. i .. " at " .. budget)
          last = last or budget
        else
          assert.are.equal("not enough memory", got:gsub("^.-:%d+: ", ""),
            "operation " .. i .. " at " .. budget)
          last = nil
        end
        budget = budget + 1
      until last and budget > last + 64
      collectgarbage()
      assert.are.same(want, operation())
    end
  end)

  it("a reader whose reads fail again and again, uncollected, goes on in order", function()
    local lines = {}
    for i = 1, 2000 do lines[i] = i .. ',"' .. ("x"):rep(i % 50) .. '"' end
    local r = csv.reader(table.concat(lines, "\n") .. "\n", { string = true, header = false })
    local got, failures = {}, 0
    collectgarbage("stop")  -- the leases of failed reads stay: each read makes another block
    for budget = 0, 1500, 3 do
      fail_after(budget)
      local ok, row = pcall(r.read, r)
      fail_after(nil)
      if ok then got[#got + 1] = row[1] else failures = failures + 1 end
    end
    collectgarbage("restart")
    for row in r:rows() do got[#got + 1] = row[1] end
    assert.is_true(failures > 20)
    assert.are.equal(2000, got[#got])
    assert.is_true(#got > 2000 - failures)
    for i = 2, #got do assert.is_true(got[i] > got[i - 1]) end
  end)
end)
