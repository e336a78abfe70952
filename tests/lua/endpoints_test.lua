-- Readers and writers over file objects of the io library, source functions and sink functions.
local csv = require "csv"
local t = csv_test

local read_all = t.read_all

-- A source handing out `text` in pieces cut at the offsets in `cuts`.
local function source_of(text, cuts)
  local from, k = 1, 1
  return function()
    if from > #text then return nil end
    local to = (cuts[k] or #text) 
    k = k + 1
    local piece = text:sub(from, to)
    from = to + 1
    return piece
  end
end

local SAMPLE = '\239\187\191id,note,n\r\n1,"two\r\nlines",3\r\n2,"say ""hi""",4.5\n3,,\n'

describe("function sources", function()
  local want_header, want = { "id", "note", "n" }, nil

  it("give the rows of the same file, cut at every offset", function()
    local r, hdr = csv.reader(t.file_with(SAMPLE))
    want = read_all(r)
    assert.are.same({ 1, "two\r\nlines", 3 }, want[1])
    for cut = 0, #SAMPLE do
      local r2, hdr2 = csv.reader(source_of(SAMPLE, { cut }))
      assert.are.same(hdr, hdr2)
      assert.are.same(want, read_all(r2), "cut at " .. cut)
    end
    local every = {}
    for i = 1, #SAMPLE do every[i] = i end
    assert.are.same(want, read_all(csv.reader(source_of(SAMPLE, every))))
    assert.are.same(want_header, hdr)
  end)

  it("hand out each row as soon as its line has come", function()
    local lines, calls = { "a,b\n", "1,2\n", "3,4\n" }, 0
    local r = csv.reader(function() calls = calls + 1 return lines[calls] end)
    assert.are.equal(1, calls)
    assert.are.same({ 1, 2 }, r:read())
    assert.are.equal(2, calls)
    assert.are.same({ 3, 4 }, r:read())
    assert.are.equal(3, calls)
  end)

  it("report what the source says went wrong", function()
    local cases = {
      { { "a\n1\n", nil, "connection reset" }, { { 1 }, { nil, "line 2: read error: connection reset" } } },
      { { "a\n1\n", {} }, { { 1 }, { nil, "line 2: read error: source returned a table" } } },
      { { "a\n", 7, "\n", "", "8\n" }, { { 7 }, { 8 } } },  -- numbers as text, empty chunks
    }
    for _, case in ipairs(cases) do
      local results, k = case[1], 0
      local r = csv.reader(function()
        k = k + 1
        if k == 2 and results[2] == nil and results[3] then return nil, results[3] end
        return results[k]
      end)
      assert.are.same(case[2], read_all(r))
    end
  end)

  it("let an error of the source pass out, and go on after it", function()
    local k = 0
    local r = csv.reader(function()
      k = k + 1
      if k == 2 then error({ code = 42 }) end
      return ({ "a\n1\n2", nil, "3\n4\n" })[k]
    end)
    assert.are.same({ 1 }, r:read())
    local ok, err = pcall(r.read, r)
    assert.is_false(ok)
    assert.are.same({ code = 42 }, err)
    assert.are.same({ { 23 }, { 4 } }, read_all(r))
  end)

  it("get Lua's error for a yield across the call", function()
    local co = coroutine.wrap(function()
      local r = csv.reader(function() coroutine.yield() return "x\n" end, false)
      local ok, err = pcall(r.read, r)
      return ok, err
    end)
    local ok, err = co()
    assert.is_false(ok)
    assert.matches("yield", tostring(err))
  end)

  it("are never called by the collector", function()
    local called = false
    csv.reader(function() called = true end, false)
    collectgarbage()
    collectgarbage()
    assert.is_false(called)
  end)
end)

describe("file objects of the io library", function()
  it("are read from where they stand and left open", function()
    local f = assert(io.open(t.file_with("# a preamble\nid,v\n1,2\n")))
    assert.are.equal("# a preamble", f:read("*l"))
    local r, hdr = csv.reader(f)
    assert.are.same({ "id", "v" }, hdr)
    assert.are.same({ { 1, 2 } }, read_all(r))
    assert.is_true(r:close())
    assert.is_nil(f:read("*l"))  -- at its end, still open
    f:close()
  end)

  it("report a file closed behind the reader's back", function()
    local f = assert(io.open(t.file_with("a\n1\n2\n")))
    local r = csv.reader(f)
    assert.are.same({ 1 }, r:read())
    f:close()
    assert.are.same({ nil, "line 2: read error: file is closed" }, { r:read() })
    local closed = assert(io.open(t.file_with("a\n")))
    closed:close()
    assert.are.same({ nil, "cannot open file", "file is closed" }, { csv.reader(closed) })
    assert.are.same({ nil, "cannot open file", "file is closed" }, { csv.writer(closed) })
  end)

  it("read a pipe row by row", function()
    local flag = os.tmpname()
    os.remove(flag)
    local p = io.popen(("printf 'n\\n1\\n'; i=0; while [ ! -e %s ] && [ $i -lt 100 ]; do sleep 0.1;"
      .. " i=$((i+1)); done; [ -e %s ] && printf '2\\n' || printf 'late\\n'"):format(flag, flag))
    local r = csv.reader(p)
    assert.are.same({ 1 }, r:read())
    io.open(flag, "w"):close()
    assert.are.same({ 2 }, r:read())
    p:close()
    os.remove(flag)
  end)

  it("are appended to, flushed by close and never closed", function()
    local path = t.file_with("old\n")
    local f = assert(io.open(path, "a"))
    local w = csv.writer(f, ";")
    assert.is_true(w:write({ "a;b", 1 }))
    assert.is_true(w:close())
    assert.are.equal('old\n"a;b";1\n', t.read_file(path))
    assert.is_true(f:write("more\n") ~= nil)
    f:close()
    local g = assert(io.open(path, "a"))
    w = csv.writer(g)
    g:close()
    assert.are.same({ nil, "write error: file is closed" }, { w:write({ "x" }) })
  end)

  it("report write errors", function()
    local full = assert(io.open("/dev/full", "w"))
    local w = csv.writer(full)
    w:write({ "x" })
    assert.are.same({ nil, "write error: No space left on device" }, { w:close() })
    full:close()
  end)
end)

describe("function sinks", function()
  it("get each line and nil at close", function()
    local parts = {}
    local w = csv.writer(function(chunk) parts[#parts + 1] = chunk or "<end>" return 1 end)
    assert.is_true(w:write({ "a,b", 2 }))
    assert.is_true(w:write({}))
    assert.is_true(w:close())
    assert.is_true(w:close())
    assert.are.same({ '"a,b",2\n', "\n", "<end>" }, parts)
  end)

  it("report a failure, again at close", function()
    local calls = 0
    local w = csv.writer(function(chunk)
      calls = calls + 1
      if chunk == nil then return 1 end
      if calls == 1 then return nil, "disk on fire" end
      return false
    end)
    assert.are.same({ nil, "write error: disk on fire" }, { w:write({ "x" }) })
    assert.are.same({ nil, "write error: sink failed" }, { w:write({ "y" }) })
    assert.are.same({ nil, "write error: disk on fire" }, { w:close() })
  end)

  it("let a raised error pass out", function()
    local w = csv.writer(function(chunk) if chunk then error("boom", 0) end return 1 end)
    local ok, err = pcall(w.write, w, { "x" })
    assert.is_false(ok)
    assert.are.equal("boom", err)
    assert.is_true(w:close())
  end)

  it("are never called by the collector", function()
    local called = false
    local w = csv.writer(function() called = true return 1 end)
    w = nil
    collectgarbage()
    collectgarbage()
    assert.is_false(called)
  end)
end)

describe("opening", function()
  it("names the file in the reason", function()
    assert.are.same({ nil, "cannot open file", "no/such.csv: No such file or directory" },
                    { csv.reader("no/such.csv") })
    assert.are.same({ nil, "cannot open file", "no/such.csv: No such file or directory" },
                    { csv.writer("no/such.csv") })
  end)

  it("refuses other kinds of input", function()
    t.expect_errors({
      { function() csv.reader({}) end,
        "bad argument #1 to 'reader' (string, file or function expected, got table)" },
      { function() csv.writer(true) end,
        "bad argument #1 to 'writer' (string, file or function expected, got boolean)" },
    })
  end)
end)

describe("a header that cannot be read", function()
  it("gives empty file, and the reason when there was more to it", function()
    local dir = t.tmpname()
    os.remove(dir)
    assert(os.execute("mkdir " .. dir) == 0 or _VERSION > "Lua 5.1")
    local write_only = assert(io.open(t.tmpname(), "w"))
    local cases = {
      { t.file_with(""), { nil, "empty file" } },
      { t.file_with('"abc\n'), { nil, "empty file", "unclosed quoted field" } },
      { write_only, { nil, "empty file", "read error: Bad file descriptor" } },
      { assert(io.open(dir)), { nil, "empty file", "read error: Is a directory" } },
      { function() return nil, "timeout" end, { nil, "empty file", "read error: timeout" } },
      { function() return {} end, { nil, "empty file", "read error: source returned a table" } },
    }
    for _, case in ipairs(cases) do assert.are.same(case[2], { csv.reader(case[1]) }) end
    write_only:close()
    os.remove(dir)
  end)

  it("is not blamed on an error left on a file object before the reader got it", function()
    for _, header in ipairs({ true, false }) do
      local f = assert(io.open(t.file_with("a\n1\n2\n")))
      assert.is_nil(f:write("x"))  -- a write to a file open for reading sets its error indicator
      local r, hdr = csv.reader(f, header, false)
      if header then assert.are.same({ "a" }, hdr) else assert.are.same({ "a" }, r:read()) end
      assert.are.same({ { "1" }, { "2" } }, read_all(r))
      f:close()
    end
  end)
end)

describe("a sink that closes its own writer", function()
  it("leaves a second close returning true", function()
    local w
    w = csv.writer(function(line)
      if line then w:close() return false, "disk full" end
      return true
    end)
    assert.are.same({ nil, "write error: disk full" }, { w:write({ "x" }) })
    assert.is_true(w:close())
  end)
end)

describe("failures at the edges of a call", function()
  it("a sink that fails on the final nil makes close fail", function()
    local w = csv.writer(function(line) if line then return true end return nil, "flush failed" end)
    assert.is_true(w:write({ "x" }))
    assert.are.same({ nil, "write error: flush failed" }, { w:close() })
    assert.is_true(w:close())
  end)

  it("a source error raised during rows() passes out, and the loop can go on", function()
    local k = 0
    local r = csv.reader(function()
      k = k + 1
      if k == 2 then error("source broke", 0) end
      return ({ "1\n2", nil, "3\n4\n" })[k]
    end, false)
    local step, seen = r:rows(), {}
    seen[#seen + 1] = step()[1]
    t.expect_errors({ { step, "source broke" } })
    for row in step do seen[#seen + 1] = row[1] end
    assert.are.same({ 1, 23, 4 }, seen)
  end)

  it("a named file is written in 64 KB blocks, the rest by close", function()
    local path = t.tmpname()
    local w = csv.writer(path)
    local line = ("x"):rep(99)  -- 100 bytes a line with its LF
    for _ = 1, 700 do assert.is_true(w:write({ line })) end
    local size = #t.read_file(path)
    assert.is_true(size == 65536, "before close: " .. size)
    assert.is_true(w:close())
    assert.are.equal(70000, #t.read_file(path))
  end)
end)

describe("foreign userdata with the io library's metatable", function()
  it("are not taken for files", function()
    csv.parse("a")  -- the state's working memory exists
    local registry, scratch = debug.getregistry(), nil
    for _, v in pairs(registry) do
      if type(v) == "userdata" and getmetatable(v) == registry["csv.scratch"] then scratch = v end
    end
    assert.is_not_nil(scratch)
    debug.setmetatable(scratch, registry["FILE*"])
    local ok_r, err_r = pcall(csv.reader, scratch)
    local ok_w, err_w = pcall(csv.writer, scratch)
    debug.setmetatable(scratch, registry["csv.scratch"])
    assert.is_false(ok_r or ok_w)
    assert.matches("string, file or function expected", err_r)
    assert.matches("string, file or function expected", err_w)
  end)
end)

describe("to-be-closed variables", function()
  if _VERSION ~= "Lua 5.4" then
    pending("Lua 5.4 only")
    return
  end

  it("close readers and writers at the end of the block", function()
    local run = load([[
      local csv, path, full = ...
      local r_seen
      do
        local r <close> = csv.reader(path)
        r_seen = r
      end
      assert(select("#", r_seen:read()) == 0)
      local ok, err = pcall(function()
        local w <close> = csv.writer(full)
        w:write({ "x" })
      end)
      assert(not ok and err == "write error: No space left on device", err)
      ok, err = pcall(function()
        local w <close> = csv.writer(full)
        w:write({ "x" })
        error("first", 0)
      end)
      assert(not ok and err == "first", err)
    ]])
    run(csv, t.file_with("a\n1\n"), "/dev/full")
  end)
end)
