-- Lua code that runs inside a module call (finalisers run by any allocation) and uses the same
-- handle: no freed memory is touched and no row or line is mixed.
local csv = require "csv"
if jit then jit.off() end  -- finalisers never run on a compiled trace
local t = csv_test

-- Leaves `n` garbage objects whose finalisers call `fn`.
local function garbage_with(fn, n)
  for _ = 1, n do
    if newproxy then
      local p = newproxy(true)
      getmetatable(p).__gc = fn
    else
      setmetatable({}, { __gc = fn })
    end
  end
end

local ROWS, COLS = 150, 24
-- Fields tagged with `tag`, so that each file's strings are new to Lua and reading them allocates.
local function file_of_rows(tag)
  local lines = {}
  for i = 1, ROWS do
    local fields = {}
    for j = 1, COLS do fields[j] = ("%sr%dc%d"):format(tag, i, j) end
    lines[i] = table.concat(fields, ",")
  end
  return t.file_with(table.concat(lines, "\n") .. "\n")
end

-- The record number of a row whose fields all come from one record, else an error.
local function record_of(row)
  local tag, i = row[1]:match("^(%a*)r(%d+)c1$")
  i = tonumber(i)
  assert(i and #row == COLS, "not a row of the file")
  for j = 1, COLS do assert(row[j] == ("%sr%dc%d"):format(tag, i, j), "fields of two records") end
  return i
end

local files = 0
local function new_file()
  files = files + 1
  return file_of_rows(("x"):rep(files % 7 + 1) .. string.char(97 + files % 26, 97 + math.floor(files / 26) % 26))
end

-- Whether finalisers run inside calls depends on where the collector's steps fall. PUC Lua 5.1
-- (the stock interpreter, the sanitizer host and the valgrind run) reliably runs them there;
-- elsewhere the cases still run and check what they see, but do not insist that it happened.
local function ran_inside(hits, what)
  assert.is_true(hits > 0 or _VERSION ~= "Lua 5.1" or jit ~= nil, "no finaliser ran inside " .. what)
end

-- Calls `step` until it returns nothing, with `in_step` true during each call: `before` runs
-- before each call, `on_row` gets each row.
local in_step = false
local function each_row(step, before, on_row)
  while true do
    if before then before() end
    in_step = true
    local row = step()
    in_step = false
    if not row then return end
    on_row(row)
  end
end

-- The record numbers seen are 1, 2, 3, ... each once.
local function assert_each_once(seen)
  table.sort(seen)
  for k, i in ipairs(seen) do assert.are.equal(k, i) end
end

local function aggressive_gc()
  collectgarbage()
  pcall(collectgarbage, "setpause", 50)
  pcall(collectgarbage, "setstepmul", 400)
end

local function normal_gc()
  pcall(collectgarbage, "setpause", 200)
  pcall(collectgarbage, "setstepmul", 200)
  collectgarbage()
end

describe("Lua code inside a call", function()
  before_each(aggressive_gc)
  after_each(normal_gc)

  for _, how in ipairs({ "rows", "read" }) do
    it("a finaliser that closes the reader during " .. how, function()
      local hits = 0
      for _ = 1, 300 do  -- until finalisers have run inside calls a few times
        if hits >= 5 then break end
        local r = csv.reader(new_file(), false)
        local step = how == "rows" and r:rows() or function() return r:read() end
        local last = 0
        local function close_inside() if in_step then hits = hits + 1 r:close() end end
        each_row(step, function() garbage_with(close_inside, 3) end, function(row)
          local i = record_of(row)
          assert.is_true(i == last + 1)
          last = i
        end)
      end
      ran_inside(hits, "a call")
    end)

    it("a finaliser that reads the same reader during " .. how, function()
      local hits = 0
      for _ = 1, 300 do
        if hits >= 5 then break end
        local r = csv.reader(new_file(), false)
        local step = how == "rows" and r:rows() or function() return r:read() end
        local seen = {}
        local function nested_read()
          if in_step then
            hits = hits + 1
            local row = r:read()
            if row then seen[#seen + 1] = record_of(row) end
          end
        end
        each_row(step, function() garbage_with(nested_read, 3) end,
                 function(row) seen[#seen + 1] = record_of(row) end)
        assert_each_once(seen)
        assert.are.equal(ROWS, #seen)
      end
      ran_inside(hits, "a call")
    end)
  end

  it("a finaliser that steps the same rows() iterator", function()
    local r = csv.reader(new_file(), false)
    local step = r:rows()
    local seen = {}
    garbage_with(function()
      if in_step then
        local row = step()
        if row then seen[#seen + 1] = record_of(row) end
      end
    end, 400)
    each_row(step, nil, function(row) seen[#seen + 1] = record_of(row) end)
    assert_each_once(seen)
  end)

  it("finalisers that close or write through the writer during write", function()
    local nan = 0 / 0
    local row = {}
    for j = 1, 40 do row[j] = nan end
    local outer_line = csv.convert(row)
    for _, action in ipairs({ "close", "write" }) do
      local hits = 0
      local out = t.tmpname()
      local w = csv.writer(out)
      local inside = false
      -- A write allocates nothing but what tostring makes of nan: the garbage made before each
      -- one leaves the collector a step to take at its first element.
      for i = 1, 500 do
        garbage_with(function()
          if inside then
            hits = hits + 1
            if action == "close" then w:close() else w:write({ "nested", i }) end
          end
        end, 25)
        inside = true
        local ok, err = w:write(row)
        inside = false
        assert.is_true(ok or err == "writer is closed")
      end
      w:close()
      -- A write allocates only what tostring makes of nan, so whether the collector steps inside
      -- one depends on the build (it does not on 32-bit x86): the case runs, unasserted.
      for line in io.lines(out) do
        assert.is_true(line == outer_line or line:match("^nested,%d+$") ~= nil, line)
      end
    end
  end)

  it("a finaliser that parses and converts during parse and convert", function()
    local fields = {}
    for j = 1, 60 do fields[j] = ('"f%d,""x"""'):format(j) end
    local line = table.concat(fields, ",")
    local want = csv.parse(line)
    local inside = false
    garbage_with(function()
      if inside then assert(csv.parse('a,"b""c"')[2] == 'b"c') csv.convert({ "x,y" }) end
    end, 2000)
    for _ = 1, 200 do
      inside = true
      local got = csv.parse(line)
      local back = csv.convert(got)
      inside = false
      assert.are.same(want, got)
      assert.are.equal(csv.convert(want), back)
    end
  end)

  it("refuses a read or write from within its own source or sink, consuming nothing", function()
    -- read() refuses with nil and the message, so the source passes it on as its failure.
    local r
    r = csv.reader(function() return r:read() end, false)
    assert.are.same({ nil, "line 1: read error: reader is in use" }, { r:read() })
    -- A rows() step raises it; it passes out of the outer call, which keeps its partial record.
    local chunks, calls, step = { "a,", "b\n" }, 0, nil
    r = csv.reader(function()
      calls = calls + 1
      if calls == 2 then step() end
      return table.remove(chunks, 1)
    end, false)
    step = r:rows()
    t.expect_errors({ { step, "reader is in use" } })
    assert.are.same({ "a", "b" }, r:read())
    -- A sink's own write is refused as a result: the outer write reports only its own line.
    local lines, w = {}, nil
    w = csv.writer(function(line)
      if line then lines[#lines + 1] = line; lines.nested = { w:write({ "x" }) } end
      return true
    end)
    assert.is_true(w:write({ "a" }))
    assert.are.same({ "a\n", nested = { nil, "writer is in use" } }, lines)
    assert.is_true(w:close())
  end)
end)

describe("finalisers given foreign values", function()
  it("leave other userdata alone", function()
    local f = io.tmpfile()
    local foreign = newproxy and newproxy(true) or f
    local r, w = csv.reader(t.file_with("a\n")), csv.writer(t.tmpname())
    r:close()
    w:close()
    for _, mt in ipairs({ getmetatable(r), getmetatable(w), debug.getregistry()["csv.scratch"],
                          debug.getregistry()["csv.buffers"] }) do
      mt.__gc(foreign)
      mt.__gc(f)
      mt.__gc({})
    end
    assert.is_true(f:write("still usable") ~= nil)
    f:close()
  end)
end)

describe("memory errors inside a call", function()
  local fail_after = _G.csv_host_fail_after
  if not fail_after then
    pending("runs only in the sanitizer host")
    return
  end

  it("lose no row that was not read, and leave the reader working", function()
    local lines = { "a,b" }
    for i = 1, 60 do lines[#lines + 1] = ("x%d,%s"):format(i, ("y"):rep(i * 20)) end
    lines[#lines + 1] = "bad"
    for _, how in ipairs({ "read", "rows" }) do
      local r = csv.reader(t.file_with(table.concat(lines, "\n") .. "\n"))
      local step = how == "rows" and r:rows() or function() return r:read() end
      -- A failure consumes at most the one row it was reading: the rows delivered climb by one
      -- more than the failures since the last.
      local last, failures, since, ended = 0, 0, 0, nil
      for budget = 0, 20000, 100 do
        collectgarbage()
        fail_after(budget)
        local ok, row, err = pcall(step)
        fail_after(nil)
        if ok and row then
          local k = tonumber(row[1]:match("^x(%d+)$"))
          assert.is_true(k > last and k <= last + 1 + since, row[1])
          last, since = k, 0
        elseif ok or row ~= "not enough memory" then
          ended = ok and err or row  -- row 61, read's result or the rows() error
          break
        else
          failures, since = failures + 1, since + 1
        end
        if last == 60 then break end
      end
      assert.is_true(failures > 0 and last >= 60 - since)
      if not ended then
        if how == "read" then _, ended = r:read() else _, ended = pcall(step) end
      end
      assert.matches("^line 61: wrong number of columns 1, expecting 2$", ended)
    end
  end)

  it("never leave the working-memory type without its finaliser", function()
    local open = t.open_module()
    local registry = debug.getregistry()
    for budget = 0, 4000, 50 do
      registry["csv.scratch"] = nil
      fail_after(budget)
      pcall(open)
      fail_after(nil)
      local mt = registry["csv.scratch"]
      assert.is_true(mt == nil or type(mt.__gc) == "function")
    end
    open()
  end)
end)
