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

-- Runs `fn` in a finaliser at every allocation until the returned function is called: each
-- allocation runs a whole collection, whose finaliser leaves a new object to finalise at the next.
-- Measured to reach every allocation on 5.1, LuaJIT (off trace) and 5.3; on 5.2 only some, on
-- 5.4 none (its collector runs finalisers elsewhere), so cases assert their hits where it does.
local every_allocation_reached = _VERSION == "Lua 5.1" or _VERSION == "Lua 5.3"
local function at_every_allocation(fn)
  local on = true
  local function rearm()
    if not on then return end
    garbage_with(rearm, 1)
    fn()
  end
  pcall(collectgarbage, "setpause", 0)
  pcall(collectgarbage, "setstepmul", 1000000)
  collectgarbage()  -- the next collection starts at the next allocation
  garbage_with(rearm, 1)
  return function()
    on = false
    pcall(collectgarbage, "setpause", 200)
    pcall(collectgarbage, "setstepmul", 200)
    collectgarbage()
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

-- The file, read by name or through a source that hands it out in small chunks (so that the
-- reader calls the source many times a record, and Lua code runs around each call).
local inputs = {
  file = function(path) return path end,
  source = function(path)
    local f = assert(io.open(path, "rb"))
    return function()
      local chunk = f:read(37)
      if not chunk then f:close() end
      return chunk
    end
  end,
}

describe("Lua code inside a call", function()
  before_each(aggressive_gc)
  after_each(normal_gc)

  for _, case in ipairs({ { "rows", "file" }, { "read", "file" }, { "rows", "source" },
                          { "read", "source" } }) do
    local how, input = case[1], inputs[case[2]]
    it("a finaliser that closes the reader during " .. how .. " from a " .. case[2], function()
      local hits = 0
      for _ = 1, 300 do  -- until finalisers have run inside calls a few times
        if hits >= 5 then break end
        local r = csv.reader(input(new_file()), false)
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

    it("a finaliser that reads the same reader during " .. how .. " from a " .. case[2], function()
      local hits = 0
      for _ = 1, 300 do
        if hits >= 5 then break end
        local r = csv.reader(input(new_file()), false)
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

  it("a finaliser at every allocation that reads or closes a reader of a source", function()
    for _, action in ipairs({ "read", "close" }) do
      local r = csv.reader(inputs.source(new_file()), false)
      local seen, inside = {}, false
      local stop = at_every_allocation(function()
        if not inside then return end
        if action == "close" then return r:close() end
        local row = r:read()
        if row then seen[#seen + 1] = record_of(row) end
      end)
      each_row(function()
        if #seen >= 20 then stop() end  -- the rest without: a collection per allocation is slow
        inside = true
        local row = r:read()
        inside = false
        return row
      end, nil, function(row) seen[#seen + 1] = record_of(row) end)
      stop()
      if action == "read" then
        assert_each_once(seen)
        assert.are.equal(ROWS, #seen)
      end
    end
  end)

  it("a finaliser at every allocation that reads a ragged reader whose rows grow #slow #alone", function()
    -- Each row many times as wide as the last: numbers in the odd columns, new strings in the even
    -- ones, so that a nested read widens the column flags while the outer row is being stored.
    local widths, lines = { 4, 40, 400, 2000, 6 }, {}
    for i, width in ipairs(widths) do
      local fields = {}
      for j = 1, width do fields[j] = j % 2 == 1 and tostring(i * 100000 + j) or ("g%dc%d"):format(i, j) end
      lines[i] = table.concat(fields, ",")
    end
    local r = csv.reader(t.file_with(table.concat(lines, "\n") .. "\n"), { header = false, ragged = true })
    local seen, inside = {}, false
    local function check(row)
      local i = math.floor(row[1] / 100000)
      assert.are.equal(widths[i], #row)
      for j = 1, #row do
        assert.are.equal(j % 2 == 1 and i * 100000 + j or ("g%dc%d"):format(i, j), row[j])
      end
      seen[#seen + 1] = i
    end
    local stop = at_every_allocation(function()
      if not inside then return end
      local row = r:read()
      if row then check(row) end
    end)
    each_row(function()
      inside = true
      local row = r:read()
      inside = false
      return row
    end, nil, check)
    stop()
    assert_each_once(seen)
    assert.are.equal(#widths, #seen)
  end)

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

  it("finalisers that close or write through a file's writer during write", function()
    local nan = 0 / 0
    local row = {}
    for j = 1, 40 do row[j] = nan end
    local outer_line = csv.convert(row)
    for _, action in ipairs({ "close", "write" }) do
      local hits, closed_writes = 0, 0
      local out = t.tmpname()
      local w = csv.writer(out)
      local inside = false
      -- A write of nans allocates only what tostring makes of each: a finaliser runs there.
      local stop = at_every_allocation(function()
        if not inside then return end
        hits = hits + 1
        if action == "close" then w:close() else assert.is_true(w:write({ "nested", hits })) end
      end)
      for _ = 1, 30 do
        inside = true
        local ok, err = w:write(row)
        inside = false
        if not ok then
          assert.are.equal("writer is closed", err)
          closed_writes = closed_writes + 1
        end
      end
      stop()
      w:close()
      local outer, nested = 0, 0
      for line in io.lines(out) do
        if line == outer_line then outer = outer + 1 else
          assert.is_truthy(line:match("^nested,%d+$"), line)
          nested = nested + 1
        end
      end
      if every_allocation_reached then
        assert.is_true(hits > 0)
        if action == "close" then assert.are.equal(30, closed_writes + outer) end
        if action == "write" then assert.are.same({ 30, hits }, { outer, nested }) end
      end
    end
  end)

  it("finalisers that close or write through a sink's writer, before and inside the sink", function()
    for _, action in ipairs({ "close", "write" }) do
      local got, ended, refused, w = {}, false, 0, nil
      local inside = false
      w = csv.writer(function(line)
        if line == nil then ended = true return true end
        assert.is_false(ended, "a line after the end")
        got[#got + 1] = line  -- allocates: finalisers may run here, inside the sink
        return true
      end)
      local stop = at_every_allocation(function()
        if not inside then return end
        if action == "close" then return w:close() end
        local ok, err = w:write({ "nested" })
        if not ok then
          assert.are.equal("writer is in use", err)
          refused = refused + 1
        end
      end)
      for i = 1, 30 do
        local row = { ("outer%d"):format(i), "x" }  -- a line new to Lua: pushing it allocates
        inside = true
        local ok, err = w:write(row)
        inside = false
        assert.is_true(ok or err == "writer is closed", err)
      end
      stop()
      w:close()
      for _, line in ipairs(got) do
        assert.is_truthy(line:match("^outer%d+,x\n$") or line == "nested\n", line)
      end
      if every_allocation_reached then
        if action == "write" then assert.is_true(refused > 0 and #got >= 30) end
        if action == "close" then assert.is_true(ended and #got == 0) end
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

describe("__gc called by Lua code", function()
  -- A program can reach __gc without the debug library (r.__gc, getmetatable(r).__gc) and call
  -- it from the warn function, a source or a sink, while the call that ran them works in the
  -- handle's buffers: the handle is closed, and nothing the call holds is freed under it.
  local bad_row = ("x"):rep(5000) .. ",2\n"
  local cases = {
    { "warn, during read", function()
      local r
      r = csv.reader("1,2\n" .. bad_row .. "3,4\n", { string = true, header = false,
        warn = function() r:__gc() end })
      local first = r:read()
      local none, why = r:read()
      return { first[1], none, why, r:read() }
    end, { 1, nil, "line 2: conversion failed on field 1" } },
    { "warn, during rows", function()
      local r
      r = csv.reader("1,2\n" .. bad_row, { string = true, header = false,
        warn = function() getmetatable(r).__gc(r) end })
      local step = r:rows()
      local first = step()[1]
      local ok, err = pcall(step)
      return { first, ok, (err:gsub("^[^:]*:%d+: ", "")), step() }
    end, { 1, false, "line 2: conversion failed on field 1" } },
    { "a source, mid-record", function()
      local r, n = nil, 0
      r = csv.reader(function()
        n = n + 1
        if n == 3 then r:__gc() end
        return n < 6 and ("\"" .. ("y"):rep(3000) .. (n == 5 and "\"\n" or "")) or nil
      end, false)
      return { r:read(), r:read() }
    end, {} },
    { "a sink", function()
      local w
      w = csv.writer(function(line)
        if line then w:__gc() end
        return true
      end)
      return { w:write({ ("z"):rep(5000), 1 }), w:write({ "after" }) }
    end, { true, nil, "writer is closed" } },
  }
  for _, case in ipairs(cases) do
    it("from " .. case[1] .. ": closes the handle and frees nothing in use", function()
      assert.are.same(case[3], case[2]())
      collectgarbage()
      collectgarbage()
    end)
  end

  it("a handle whose __gc ran by hand is collected later without a second free", function()
    for _ = 1, 50 do
      local r = csv.reader("a,b\n1,2\n", { string = true })
      r:read()
      r:__gc()
      r:__gc()
      assert.are.equal(0, select("#", r:read()))
    end
    collectgarbage()
    collectgarbage()
  end)
end)

describe("finalisers given foreign values", function()
  it("leave other userdata alone", function()
    local f = io.tmpfile()
    local foreign = newproxy and newproxy(true) or f
    local r, w = csv.reader(t.file_with("a\n")), csv.writer(t.tmpname())
    r:close()
    w:close()
    for _, mt in ipairs({ getmetatable(r), getmetatable(w), debug.getregistry()["csv.scratch"] }) do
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
        local ok, row, err = t.with_budget(budget, step)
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

  it("never leave the working-memory and lease types incomplete", function()
    local open = t.open_module()
    local registry = debug.getregistry()
    for budget = 0, 4000, 50 do
      registry["csv.scratch"], registry["csv.weak_values"] = nil, nil
      t.with_budget(budget, open)
      local mt, weak = registry["csv.scratch"], registry["csv.weak_values"]
      assert.is_true(mt == nil or type(mt.__gc) == "function")
      assert.is_true(weak == nil or weak.__mode == "v")
    end
    open()
  end)
end)

describe("reads that raise", function()
  if _G.csv_host_fail_after then
    pending("measures memory outside the sanitizer host")
    return
  end

  it("keep memory flat: what a raise abandons goes to the collector", function()
    -- Reads of 1 MB rows, up to 1000 of them ended by a finaliser's error where the interpreter
    -- lets that error pass out of the allocation that ran it (5.1 to 5.3, LuaJIT).
    local out, err, ok = t.run([[
      local csv = require "csv"
      if jit then jit.off() end
      local fields = {}
      for i = 1, 1024 do fields[i] = ("%07d"):format(i):rep(128) end
      local row = table.concat(fields, ",") .. "\n"
      fields = nil
      local inside = false
      local function raise() if inside then error("finaliser") end end
      local r = csv.reader(function() return row end, false, false)
      local raised, reads = 0, 0
      while raised < 1000 and reads < 3000 do
        reads = reads + 1
        if newproxy then getmetatable(newproxy(true)).__gc = raise
        else setmetatable({}, { __gc = raise }) end
        inside = true
        if not pcall(r.read, r) then raised = raised + 1 end
        inside = false
      end
      local f = io.open("/proc/self/status")
      print(raised, f:read("*a"):match("VmHWM:%s*(%d+)"))
    ]])
    assert.is_true(ok, err)
    local raised, peak_kb = out:match("^(%d+)%s+(%d+)")
    raised, peak_kb = tonumber(raised), tonumber(peak_kb)
    -- How many reads a finaliser ends varies with the collector's timing; 50 are plenty to show
    -- a leak of a row each (over 50 MB).
    if _VERSION ~= "Lua 5.4" then assert.is_true(raised >= 50, raised .. " raising reads") end
    local limit_kb = t.idle_peak_kb() + 16 * 1024
    assert.is_true(peak_kb < limit_kb, ("peak %d kB after %d raising reads"):format(peak_kb, raised))
  end)
end)
