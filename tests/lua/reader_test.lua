local csv = require "csv"
local t = csv_test

local function reader_of(text, ...)
  return csv.reader(t.file_with(text), ...)
end

local read_all, iterate_all = t.read_all, t.iterate_all

describe("reader", function()
  it("reads the header and converts numeric columns", function()
    local r, hdr = reader_of("a,b\n1,2\n3,4\n")
    assert.are.same({ "a", "b" }, hdr)
    assert.are.equal(debug.getregistry()["*CSV_ARR"], getmetatable(hdr))
    assert.are.same({ 1, 2 }, r:read())
    local row = r:read()
    assert.are.same({ 3, 4 }, row)
    assert.is_nil(getmetatable(row))
    assert.are.equal(0, select("#", r:read()))
    assert.are.equal(0, select("#", r:read()))
    assert.is_true(r:close())
    assert.is_true(r:close())
  end)

  -- Each case: file text, reader arguments after the name, expected header, expected results
  -- of read() (the same through rows()).
  local cases = {
    { "no header fixes the width from the first row", "a,b,c\nd,e\nf,g,h\n", { false },
      nil, { { "a", "b", "c" }, { nil, "line 2: wrong number of columns 2, expecting 3" },
             { "f", "g", "h" } } },
    { "a wider row than the header", "a,b\n1,2,3\n4,5\n", {},
      { "a", "b" }, { { nil, "line 1: wrong number of columns 3, expecting 2" }, { 4, 5 } } },
    { "a numeric column refuses text", "n\n1\nx\n2\n", {},
      { "n" }, { { 1 }, { nil, "line 2: conversion failed on field 1" }, { 2 } } },
    { "an empty first value makes a text column", "n\n\n5\n", {}, { "n" }, { { "" }, { "5" } } },
    { "column by column", "1,x,\n2,5,7\n,y,z\nq,y,z\n", { false }, nil,
      { { 1, "x", "" }, { 2, "5", "7" }, { 0, "y", "z" },
        { nil, "line 4: conversion failed on field 1" } } },
    { "a text column for good", ",1\n2,3\n", { false }, nil, { { "", 1 }, { "2", 3 } } },
    { "strtod's numbers", "a,b,c,d,e\n 12,1e3,-0.5,0x10,\"7\"\n", {}, { "a", "b", "c", "d", "e" },
      { { 12, 1000, -0.5, 16, 7 } } },
    { "no conversion", "a,b\n1,2\n", { nil, false }, { "a", "b" }, { { "1", "2" } } },
    { "the first byte of the separator", "a;b\n1;x,y\n", { true, true, ";;" }, { "a", "b" },
      { { 1, "x,y" } } },
    { "CR LF line ends", "a,b,c\r\n1,2,3\r\n", {}, { "a", "b", "c" }, { { 1, 2, 3 } } },
    { "a byte-order mark before the header", "\239\187\191id,v\n1,2\n", {}, { "id", "v" },
      { { 1, 2 } } },
    { "a quoted field over three lines", 'id,text\n1,"one\ntwo\r\nthree"\n2,x\n3\n', { nil, false },
      { "id", "text" },
      { { "1", "one\ntwo\r\nthree" }, { "2", "x" },
        { nil, "line 3: wrong number of columns 1, expecting 2" } } },
    { "an unclosed quote ends the input", 'a,b\n1,2\nx,"unclosed\n3,4\n', {}, { "a", "b" },
      { { 1, 2 }, { nil, "line 2: unclosed quoted field" } } },
    { "a last line without a line end", "a\n1\n2", {}, { "a" }, { { 1 }, { 2 } } },
    { "zero bytes", "a,b\nx\0y,\0\n", {}, { "a", "b" }, { { "x\0y", "\0" } } },
  }
  for _, case in ipairs(cases) do
    local name, text, args, header, want = unpack(case)
    it(name .. " (read)", function()
      local r, hdr = reader_of(text, unpack(args, 1, 3))
      assert.are.same(header, hdr)
      assert.are.same(want, read_all(r))
    end)
    it(name .. " (rows)", function()
      local r = reader_of(text, unpack(args, 1, 3))
      assert.are.same(want, iterate_all(r))
    end)
  end

  it("fails without a header line", function()
    for _, text in ipairs({ "", '"abc', '"abc\nmore\n', "\239\187\191" }) do
      local r, err = reader_of(text)
      assert.is_nil(r)
      assert.are.equal("empty file", err)
    end
    local r = reader_of("", false)
    assert.are.equal(0, select("#", r:read()))
  end)

  it("fails on what cannot be opened", function()
    for _, name in ipairs({ "/nonexistent/x.csv", "/tmp", "a\0b" }) do
      local r, err, why = csv.reader(name)
      assert.is_nil(r)
      assert.are.equal("cannot open file", err)
      assert.is_string(why)
    end
  end)

  it("refuses bad arguments", function()
    local path = t.file_with("a\n")
    local cases = {
      { function() csv.reader({}) end, "bad argument #1 to 'reader' (string, file or function expected, got table)" },
      { function() csv.reader(path, true, true, "") end,
        "bad argument #4 to 'reader' (separator must not be empty, a double quote, CR or LF)" },
      { function() csv.reader(path, true, true, "\n") end,
        "bad argument #4 to 'reader' (separator must not be empty, a double quote, CR or LF)" },
      { function() local r = csv.reader(path) r.read() end,
        "bad argument #1 to 'read' (*CSV_RD expected, got no value)" },
      { function() local r = csv.reader(path) r.rows({}) end,
        "bad argument #1 to 'rows' (*CSV_RD expected, got table)" },
      { function() local r = csv.reader(path) r.read(csv.writer(t.tmpname())) end,
        -- 5.3 and later name a userdata by its metatable's __name.
        "bad argument #1 to 'read' (*CSV_RD expected, got "
          .. (_VERSION >= "Lua 5.3" and "*CSV_WT" or "userdata") .. ")" },
      { function() local r = csv.reader(path) r.close("x") end,
        "bad argument #1 to 'close' (*CSV_RD or *CSV_WT expected, got string)" },
    }
    t.expect_errors(cases)
  end)

  it("raises bare messages from rows and counts the raised rows", function()
    local r = reader_of("1,2\n3\n4,5\n6\n", false)
    local ok, err = pcall(function() for _ in r:rows() do end end)
    assert.is_false(ok)
    assert.are.equal("line 2: wrong number of columns 1, expecting 2", err)
    assert.are.same({ 4, 5 }, r:read())
    assert.are.same({ nil, "line 4: wrong number of columns 1, expecting 2" }, { r:read() })
  end)

  it("shares one row table among the iterators of a handle", function()
    local r = reader_of("a\n1\n2\n3\n")
    local first, second = r:rows()(), r:rows()()
    assert.are.equal(first, second)
    assert.are.same({ 2 }, second)
    assert.are.equal(debug.getregistry()["*CSV_ARR"], getmetatable(first))
  end)

  it("reads long lines and wide rows whole", function()
    local long = ("x"):rep(100000)
    local r = reader_of("a,b\n" .. long .. ",1\n" .. long .. "," .. long .. "\n", true, false)
    assert.are.same({ long, "1" }, r:read())
    assert.are.same({ long, long }, r:read())

    local fields = {}
    for i = 1, 1000 do fields[i] = tostring(i) end
    local line = table.concat(fields, ",")
    r = reader_of(line .. "\n" .. line .. "\n", false)
    local row = r:read()
    assert.are.equal(1000, #row)
    assert.are.equal(1000, row[1000])
    assert.are.equal(1000, #r:read())
  end)

  it("writes the bad field to standard error", function()
    local path = t.file_with("n\n1\nx\n")
    local out, err = t.run(([[
      local r = require("csv").reader(%q)
      r:read()
      print(r:read())
    ]]):format(path))
    assert.are.equal("nil\tline 2: conversion failed on field 1\n", out)
    assert.are.equal("bad field 'x'\n", err)
  end)

  it("reads standard input, from a pipe", function()
    local out = t.run([[
      local r, hdr = require("csv").reader()
      print(hdr[1], hdr[2])
      for row in r:rows() do print(row[1] + row[2]) end
    ]], "< " .. t.file_with("a,b\n1,2\n3,4\n"))
    assert.are.equal("a\tb\n3\n7\n", out)
  end)

  -- Standard input, and a named pipe opened by its name (a file with the module's own buffer).
  for _, named in ipairs({false, true}) do
    it("sees each row of a pipe as it arrives" .. (named and ", opened by name" or ""), function()
      local flag, fifo = os.tmpname(), os.tmpname()
      os.remove(flag)
      os.remove(fifo)
      if named then
        local made = os.execute("mkfifo " .. fifo)
        assert(made == 0 or made == true, "mkfifo failed")
      end
      -- The producer sends the second row only once the script has seen the first, and sends
      -- "late" instead if it waited in vain.
      local producer = ("( printf 'n\\n1\\n'; i=0; while [ ! -e %s ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done;"
        .. " if [ -e %s ]; then printf '2\\n'; else printf 'late\\n'; fi )"):format(flag, flag)
      local script = t.file_with(([[
        package.cpath = %q .. package.cpath
        local r = require("csv").reader(%s)
        for row in r:rows() do
          print(row[1])
          io.stdout:flush()
          io.open(%q, "w"):close()
        end
      ]]):format(t.cpath_prefix, named and ("%q"):format(fifo) or "", flag))
      local command = named and (producer .. " > " .. fifo .. " & " .. t.lua .. " " .. script)
        or (producer .. " | " .. t.lua .. " " .. script)
      local p = io.popen(command)
      local out = p:read("*a")
      p:close()
      os.remove(flag)
      os.remove(fifo)
      assert.are.equal("1\n2\n", out)
    end)
  end

  -- A German locale made for the test, where the C library can make one (some cannot read the
  -- files localedef writes, such as big-endian glibc given a little-endian host's).
  local locale_dir = os.tmpname()
  os.remove(locale_dir)
  os.execute("mkdir -p " .. locale_dir .. " && localedef -i de_DE -f UTF-8 " .. locale_dir
    .. "/de_DE.UTF-8 >/dev/null 2>&1")
  local made = t.run('print(os.setlocale("de_DE.UTF-8") ~= nil)', nil, nil,
                     "LOCPATH=" .. locale_dir) == "true\n"
  local locale_test = made and it or function(name)
    pending(name .. ": no decimal-comma locale can be made here (localedef, LOCPATH)")
  end
  if not made then os.execute("rm -rf " .. locale_dir) end

  locale_test("reads and writes numbers the same under a decimal-comma locale", function()
    local dir = locale_dir
    local path = t.file_with("a;b;c;d;e\n 1.5;+1.5;0x1.8p1;1,5;7\n")
    local out, err = t.run(([[
      assert(os.setlocale("de_DE.UTF-8"), "locale not available")
      assert(tostring(0.5) == "0,5" or tostring(0.5) == "0.5")
      local csv = require("csv")
      local r = csv.reader(%q, true, true, ";")
      local row = r:read()
      print(row[1] == 1.5, row[2] == 1.5, row[3] == 3, row[4], row[5] == 7)
      print(csv.convert({0.5, -2.25, 1e300}))
    ]]):format(path), nil, nil, "LOCPATH=" .. dir)
    os.execute("rm -rf " .. dir)
    assert.are.equal("", err)
    assert.are.equal("true\ttrue\ttrue\t1,5\ttrue\n0.5,-2.25,1e+300\n", out)
  end)

  it("makes no table for a bad row", function()
    local wide = {}
    for i = 1, 100000 do wide[i] = "c" .. i end
    local lines = { table.concat(wide, ",") }
    for i = 1, 50 do lines[#lines + 1] = "x" end
    local r = reader_of(table.concat(lines, "\n") .. "\n")
    collectgarbage()
    collectgarbage("stop")
    local before = collectgarbage("count")
    for _ = 1, 50 do assert.is_nil((r:read())) end
    local grown = collectgarbage("count") - before
    collectgarbage("restart")
    assert.is_true(grown < 1000, grown .. " KB for 50 bad rows")
  end)

  it("writes each bad-field message in one write", function()
    if not os.execute("command -v strace >/dev/null 2>&1") then
      pending("strace is not installed")
      return
    end
    local path = t.file_with("n\n1\nabc\n2\n" .. ("y"):rep(3000) .. "\n")
    local trace = os.tmpname()
    local _, err = t.run(([[
      local r = require("csv").reader(%q)
      repeat local row, err = r:read() until not row and not err
    ]]):format(path), nil, nil, "strace -f -qq -e trace=write -e signal=none -o " .. trace)
    local writes = {}
    for line in io.lines(trace) do
      if line:match("write%(2,") then writes[#writes + 1] = line end
    end
    os.remove(trace)
    assert.are.equal("bad field 'abc'\nbad field '" .. ("y"):rep(3000) .. "'\n", err)
    assert.are.equal(2, #writes)
  end)
end)

describe("number types", function()
  it("follow the README's table on every Lua", function()
    local integers = math.type ~= nil
    -- field text, then the type math.type gives on 5.3 and later (numbers only before)
    local cases = {
      { "7", "integer", 7 }, { " -7", "integer", -7 }, { "0x1F", "integer", 31 },
      { "7.0", "float", 7 }, { "1e3", "float", 1000 },
      { "", "integer", 0 },  -- an empty field in a numeric column
      { "123456789012345678901", "float", 123456789012345678901 },
      { "inf", "float", math.huge }, { "-inf", "float", -math.huge },
    }
    for _, case in ipairs(cases) do
      local body = "n\n1\n" .. case[1] .. "\n"
      local r = csv.reader(function() local c = body; body = nil; return c end)
      r:read()
      local v = r:read()[1]
      assert.are.equal(case[3], v, case[1])
      if integers then assert.are.equal(case[2], math.type(v), case[1]) end
    end
    local body = "n\n1\nnan\n"
    local r = csv.reader(function() local c = body; body = nil; return c end)
    r:read()
    local v = r:read()[1]
    assert.is_true(v ~= v)
  end)

  it("are written back as tostring writes them, inf and nan included", function()
    local nan = csv.convert({ 0 / 0 })
    assert.are.equal(tostring(0 / 0), nan)
    assert.are.equal(("%s,%s,%s"):format(tostring(math.huge), tostring(-math.huge), tostring(2^53)),
                     csv.convert({ math.huge, -math.huge, 2^53 }))
    local line = csv.convert({ math.huge, -math.huge }) .. "\n"
    local r = csv.reader(function() local c = line; line = nil; return c end, false)
    assert.are.same({ math.huge, -math.huge }, r:read())
  end)
end)
