-- Readers with a thread reading ahead (threads = true): the same results as without, and a thread
-- that ends with the reader.
local csv = require "csv"
local t = csv_test

-- Whether a reader thread can start: the module starts none on fewer than three processors.
local spare_processors = tonumber(io.popen("nproc"):read("*l")) >= 3
local one_thread = spare_processors and 1 or 0

-- Threads of this process, the reader threads among them.
local function threads_now()
  local p = io.popen("ls /proc/" .. t.pid() .. "/task")
  local n = 0
  for _ in p:lines() do n = n + 1 end
  p:close()
  return n
end

-- A file of many batches: numbers and text, quoted fields with line breaks and doubled quotes,
-- missing values, fields that are not numbers, rows of the wrong width and a few long fields.
local function varied_file(rows)
  local lines = { "id,name,amount,note" }
  for i = 1, rows do
    local note = i % 7 == 0 and '"two\nlines, ""quoted"""' or (i % 11 == 0 and "" or "n" .. i)
    local amount = i % 13 == 0 and "oops" or (i % 17 == 0 and "NA" or tostring(i * 0.25))
    if i % 101 == 0 then
      lines[#lines + 1] = i .. ",short"
    elseif i % 997 == 0 then
      lines[#lines + 1] = table.concat({ i, ("x"):rep(100000), 1, note }, ",")
    else
      lines[#lines + 1] = table.concat({ i, "name" .. i, amount, note }, ",")
    end
  end
  return t.file_with(table.concat(lines, "\n") .. "\n")
end

-- Every row of the file through read, rows and records in turn, bad rows as {nil, message},
-- and the texts told to warn, in order.
local function read_mixed(path, threads)
  local warned = {}
  local r = csv.reader(path, { threads = threads, na = { "NA" }, missing = false,
                               warn = function(text) warned[#warned + 1] = text end })
  local out, rows, records = {}, r:rows(), r:records()
  for k = 1, math.huge do
    local ok, row, message
    if k % 3 == 0 then
      ok, row = pcall(rows)
      if ok and row then row = row:copy() end
    elseif k % 3 == 1 then
      ok, row, message = true, r:read()
      if row == nil and message then ok, row = false, message end
    else
      ok, row = pcall(records)
    end
    if ok and row == nil then break end
    out[#out + 1] = ok and row or { nil, row }
  end
  return out, warned
end

describe("a reader thread", function()
  local min_size
  before_each(function() min_size = csv.thread_min_size; csv.thread_min_size = 0 end)
  after_each(function() csv.thread_min_size = min_size end)

  it("gives the same rows, messages, line numbers and warnings as the reader without it", function()
    local path = varied_file(6000)
    local plain, plain_warned = read_mixed(path, false)
    local threaded, threaded_warned = read_mixed(path, true)
    assert.are.same(plain, threaded)
    assert.are.same(plain_warned, threaded_warned)
    assert.is_true(#plain > 5000 and #plain_warned > 400)
  end)

  it("runs for a named regular file of at least thread_min_size bytes, and stops with the reader", function()
    local path = varied_file(6000)
    local base = threads_now()
    local function open_count(input, options, min)
      csv.thread_min_size = min or 0
      options.warn = false
      local r = csv.reader(input, options)
      r:read()
      return r, threads_now() - base
    end
    local r, n = open_count(path, { threads = true })
    assert.are.equal(one_thread, n)
    r:close()
    assert.are.equal(base, threads_now())
    r, n = open_count(path, { threads = true }, 1e9)
    assert.are.equal(0, n)
    r:close()
    -- A range counts its own bytes, not the file's. The file is large enough that the thread
    -- of either range is still reading ahead when counted.
    local big = t.file_with(("123456789,abcdefghij,0.25,klmnopqrstuvwxyz\n"):rep(300000))
    local size = assert(io.open(big)):seek("end")
    for _, case in ipairs({ { size, one_thread }, { math.floor(size / 4), 0 } }) do
      r, n = open_count(big, { threads = true, range = { 0, case[1] } }, size / 2)
      assert.are.equal(case[2], n)
      r:close()
    end
    r, n = open_count(path, { threads = false })
    assert.are.equal(0, n)
    r:close()
    local f = assert(io.open(path))
    r, n = open_count(f, { threads = true })
    assert.are.equal(0, n)
    r:close()
    f:close()
    -- Collected unclosed, and read to the end.
    r, n = open_count(path, { threads = true })
    assert.are.equal(one_thread, n)
    r = nil
    collectgarbage()
    collectgarbage()
    assert.are.equal(base, threads_now())
    r = open_count(path, { threads = true })
    t.read_all(r)
    assert.are.equal(base, threads_now())
  end)

  it("is the default of every reader once csv.threads is true", function()
    local path = varied_file(6000)
    local base, saved = threads_now(), csv.threads
    csv.threads = true
    local r = csv.reader(path, { warn = false })
    r:read()
    local running = threads_now() - base
    r:close()
    csv.threads = saved
    assert.are.equal(one_thread, running)
  end)

  it("lets the program end with readers open, through the end of the script or os.exit", function()
    local path = varied_file(6000)
    for _, ending in ipairs({ "", "os.exit(0)", "os.exit(0, true)" }) do
      local out, err, ok = t.run(([[
        local csv = require "csv"
        local a = csv.reader(%q, { threads = true })
        local b = csv.reader(%q, { threads = true })
        a:read(); b:read()
        io.write("read")
        %s
      ]]):format(path, path, ending), nil, nil, "timeout 60")
      assert.are.same({ "read", "", true }, { out, err, ok })
    end
  end)

  it("hands each row over once when finalisers read or close the reader across batches", function()
    local lines = { "id" }
    for i = 1, 6000 do lines[#lines + 1] = tostring(i) end
    local path = t.file_with(table.concat(lines, "\n") .. "\n")
    local function garbage_with(fn)
      if newproxy then getmetatable(newproxy(true)).__gc = fn
      else setmetatable({}, { __gc = fn }) end
    end
    for _, action in ipairs({ "read", "close" }) do
      local r = csv.reader(path, { threads = true })
      local seen, on, nested = {}, true, 0
      local function rearm()
        if not on then return end
        garbage_with(rearm)
        nested = nested + 1
        if action == "close" and #seen >= 3000 then r:close() return end
        local row = r:read()
        if row then seen[#seen + 1] = row[1] end
      end
      pcall(collectgarbage, "setpause", 50)
      garbage_with(rearm)
      while true do
        local row = r:read()
        if not row then break end
        seen[#seen + 1] = row[1]
        for _ = 1, 10 do local _ = { {} } end
      end
      on = false
      pcall(collectgarbage, "setpause", 200)
      collectgarbage()
      table.sort(seen)
      for k, id in ipairs(seen) do assert.are.equal(k, id) end
      -- PUC Lua 5.1 runs the finalisers inside the reads; elsewhere they may run only between.
      assert.is_true(nested > 0 or _VERSION ~= "Lua 5.1" or jit ~= nil)
      if action == "read" or nested == 0 then assert.are.equal(6000, #seen) end
    end
  end)

  -- A program that forks (here through LuaJIT's FFI) while a reader's thread runs: the child has
  -- no worker, so its reads end with a read error at once, and its close and exit wait for
  -- nothing; the parent reads on as if nothing happened.
  local has_ffi, ffi = pcall(require, "ffi")
  local fork_test = has_ffi and jit and spare_processors and it or pending
  fork_test("in the child of a fork: a read error, never a wait; the parent reads on", function()
    ffi.cdef [[
      int fork(void);
      int waitpid(int pid, int *status, int options);
      unsigned alarm(unsigned seconds);
      void _exit(int status);
    ]]
    local lines = { "n" }
    for i = 1, 50000 do lines[#lines + 1] = tostring(i) end
    local path = t.file_with(table.concat(lines, "\n") .. "\n")
    local report = t.tmpname()
    local r = csv.reader(path, { threads = true })
    assert.are.equal(1, r:read()[1])
    local pid = ffi.C.fork()
    assert.is_true(pid >= 0)
    if pid == 0 then
      ffi.C.alarm(20)  -- a hang here ends the child, and the parent sees it
      local row, why = r:read()
      local after = select("#", r:read())
      r:close()
      t.write_file(report, ("%s|%s|%d"):format(tostring(row), tostring(why), after))
      ffi.C._exit(0)
    end
    local status = ffi.new("int[1]")
    assert.are.equal(pid, ffi.C.waitpid(pid, status, 0))
    assert.are.equal(0, status[0])
    assert.are.equal("nil|line 2: read error: the reader thread stayed in the parent process|0",
      t.read_file(report))
    local n = 1
    for row in r:rows() do n = n + 1 assert.are.equal(n, row[1]) end
    assert.are.equal(50000, n)
  end)

  it("hands over the rows before a record without end, and stops inside it #slow", function()
    -- 1,100 rows, then a quoted field that runs to the end of a 1 GB file (sparse: zero bytes and
    -- no line break). The rows come before the worker has read the field, and close stops it
    -- inside the field.
    local path = t.tmpname()
    local f = assert(io.open(path, "wb"))
    for i = 1, 1100 do f:write(i, "\n") end
    f:write('"')
    f:seek("set", 2^30)
    f:write("x")
    f:close()
    local out, err, ok = t.run(([[
      local csv = require "csv"
      local r = csv.reader(%q, { threads = true, header = false })
      for i = 1, 1100 do assert(r:read()[1] == i) end
      r:close()
      local status = io.open("/proc/self/status"):read("*a")
      print(status:match("VmHWM:%%s*(%%d+)"))
    ]]):format(path))
    assert.is_true(ok, err)
    local peak_kb = tonumber(out:match("%d+"))
    assert.is_true(peak_kb - t.idle_peak_kb() < 256 * 1024, peak_kb .. " KB")
  end)
end)
