-- What handles own, and when they let it go.
local csv = require "csv"
local t = csv_test

describe("handle lifecycle", function()
  it("leaves no file open after empty file, close, end of input or collection", function()
    local empty, data = t.file_with(""), t.file_with("a\n1\n")
    -- In a function of its own, so that no dead local of this frame keeps a handle alive.
    local function churn()
      for _ = 1, 20 do
        assert.is_nil(csv.reader(empty))
        csv.reader(data):close()
        local r = csv.reader(data)
        for _ in r:rows() do end
        csv.reader(data)        -- dropped unclosed
        csv.writer(t.tmpname()) -- likewise
      end
    end
    collectgarbage()
    collectgarbage()
    local before = t.open_fds()
    churn()
    collectgarbage()
    collectgarbage()
    -- Files that other suites left to the collector may close meanwhile, never open: a leak
    -- here would leave 40 more.
    assert.is_true(t.open_fds() <= before)
  end)

  it("releases the shared row table at the end, at close and when collected", function()
    local weak = setmetatable({}, { __mode = "v" })
    local path = t.file_with("a\n1\n2\n")
    local ended = csv.reader(path)
    for row in ended:rows() do weak[1] = row end
    local closed = csv.reader(path)
    weak[2] = closed:rows()()
    closed:close()
    weak[3] = csv.reader(path):rows()()
    collectgarbage()
    collectgarbage()
    assert.is_nil(next(weak))
  end)

  it("reads and iterates nothing once closed", function()
    local r = csv.reader(t.file_with("a\n1\n"))
    assert.is_true(r:close())
    assert.are.equal(0, select("#", r:read()))
    for _ in r:rows() do error("no row after close") end
    assert.is_true(r:close())
  end)

  it("never closes the standard streams when collected, and flushes output", function()
    local out = t.run([[
      local csv = require("csv")
      local w = csv.writer()
      w:write({"from", "csv"})
      csv.reader()
      w = nil
      collectgarbage() collectgarbage()
      io.write("still open\n")
      assert(io.read("*l") == "input", "stdin was closed")
    ]], "< " .. t.file_with("header\ninput\n"))
    assert.are.equal("from,csv\nstill open\n", out)
  end)

  it("closes standard output on an explicit close", function()
    local out, err = t.run([[
      local w = require("csv").writer()
      w:write({"last"})
      assert(w:close())
      io.stderr:write(tostring(io.stdout:write("lost")) .. "\n")
    ]])
    assert.are.equal("last\n", out)
  end)

  it("never uses or closes a standard stream again once a handle closed it", function()
    local out, err, ok = t.run([[
      local csv = require("csv")
      local first, second = csv.reader(), csv.reader()
      for _ in first:rows() do end                   -- the end of input closes stdin
      print(second:read())
      print(second:close(), first:close())
      print(csv.reader())
      print(csv.reader(io.stdin))
      local w1, w2 = csv.writer(), csv.writer()
      w1:write({"kept"})
      w1:close()
      io.stderr:write(table.concat({tostring(w2:write({"x"}))}, " "), " ",
        select(2, w2:write({"x"})), " ", tostring(w2:close()), " ", tostring(csv.writer()), "\n")
    ]], "< " .. t.file_with("h\n1\n"))
    assert.is_true(ok, err)
    assert.are.equal("nil\tline 1: read error: file is closed\n"
      .. "true\ttrue\n"
      .. "nil\tcannot open file\tstdin: file is closed\n"
      .. "nil\tcannot open file\tfile is closed\n"
      .. "kept\n", out)
    assert.are.equal("nil write error: file is closed true nil\n", err)
  end)
end)

describe("a long run's heap", function()
  -- Lua 5.1.5's collector stops for good when its concatenation buffer grows after a cycle's
  -- atomic step: the end of the sweep halves the buffer and takes what that frees from an
  -- estimate that never counted it. Made to happen here on purpose; readers and writers must get
  -- the collector going again, or every row read afterwards stays in memory.
  local stall = [[
    local function stall_collector()
      collectgarbage("collect")
      local weak = setmetatable({}, { __mode = "k" })
      weak[{}] = true
      repeat assert(not collectgarbage("step", 0)) until next(weak) == nil  -- past atomic
      collectgarbage("stop")
      local a, b = ("a"):rep(2^21), ("b"):rep(2^21)
      local _ = a .. b
      a, b, _ = nil, nil, nil
      collectgarbage("restart")
      repeat until collectgarbage("step", 0)
    end
    local function garbage_kb(n)  -- the heap's growth while n small tables are dropped
      local before = collectgarbage("count")
      for i = 1, n do local _ = { i } end
      return collectgarbage("count") - before
    end
  ]]
  local test = _VERSION == "Lua 5.1" and not jit and it or pending
  test("stays flat after Lua 5.1's collector has stopped itself", function()
    local out, err, ok = t.run(stall .. [[
      local csv = require "csv"
      stall_collector()
      local stalled = garbage_kb(50000) > 2048  -- nothing is collected any more
      local line = ("field,"):rep(9) .. "12345\n"
      local r = csv.reader(function() return line end, { header = false })
      local w = csv.writer(function() return true end)
      local peak = 0
      for i = 1, 600000 do
        local row = r:read()
        w:write(row)
        if i % 1000 == 0 then peak = math.max(peak, collectgarbage("count")) end
      end
      print(stalled, math.floor(peak))
    ]])
    assert.is_true(ok, err)
    local stalled, peak_kb = out:match("^(%a+)%s+(%d+)")
    assert.are.equal("true", stalled, "the collector did not stop: the test shows nothing")
    -- Stopped for good, 600,000 rows and their strings would hold over 200 MB; restarted once the
    -- heap has grown threefold, it stays within a few times what the stall left.
    assert.is_true(tonumber(peak_kb) < 96 * 1024, peak_kb .. " KB")
  end)
end)
