-- Loaded by busted before every suite: points package.cpath at the module just built and
-- refuses to run against any other copy.
-- In the sanitizer host the module is built into the interpreter instead.
local builtin = package.preload.csv
local module = os.getenv("CSV_MODULE")
assert(builtin or module, "CSV_MODULE must name the built csv.so (run through ctest)")
local cpath_prefix = module and module:match("^(.*)/[^/]*$") .. "/?.so;" or ""
package.cpath = cpath_prefix .. package.cpath

local function first_on_cpath(name)
  for template in package.cpath:gmatch("[^;]+") do
    local path = template:gsub("%?", name)
    local f = io.open(path, "rb")
    if f then f:close() return path end
  end
end
assert(builtin or first_on_cpath("csv") == module,
  "package.cpath does not find the csv.so just built first")

-- The suites are written for 5.1; these two names moved in later versions.
unpack = unpack or table.unpack
loadstring = loadstring or load

local helper = {}

-- package.cpath's start for scripts run in a fresh interpreter.
helper.cpath_prefix = cpath_prefix

-- The module's luaopen_csv, for loading it again.
function helper.open_module()
  return builtin or assert(package.loadlib(module, "luaopen_csv"))
end

helper.lua = os.getenv("CSV_LUA") or "lua5.1"

-- Each case is {function, message}: calling the function raises exactly that message (once any
-- "file:line: " position is taken off).
function helper.expect_errors(cases)
  for _, case in ipairs(cases) do
    local ok, err = pcall(case[1])
    assert(not ok, "no error raised; expected: " .. case[2])
    assert(err:gsub("^[^:]*:%d+: ", "") == case[2],
      ("expected %q\n     got %q"):format(case[2], err))
  end
end

-- A fresh temporary file name; the file is removed when the test that asked ends.
local made = {}
function helper.tmpname()
  local name = os.tmpname()
  made[#made + 1] = name
  return name
end

local ok, busted = pcall(require, "busted")
if ok and type(busted) == "table" and busted.subscribe then
  busted.subscribe({ "test", "end" }, function()
    for i = #made, 1, -1 do
      os.remove(made[i])
      made[i] = nil
    end
    return nil, true
  end)
end

local function pack(...) return { n = select("#", ...), ... } end

-- Every result of r:read() until it returns nothing: rows, or {nil, message} pairs.
function helper.read_all(r)
  local out = {}
  while true do
    local results = pack(r:read())
    if results.n == 0 then return out end
    out[#out + 1] = results[1] or { nil, results[2] }
  end
end

-- The same through rows(), each raised message caught as {nil, message} and the loop resumed.
function helper.iterate_all(r)
  local out, step = {}, r:rows()
  while true do
    local ok, row = pcall(step)
    if ok and row == nil then return out end
    out[#out + 1] = ok and row:copy() or { nil, row }
  end
end

-- Calls fn(...) with the sanitizer host's allocator failing once `budget` more bytes are
-- allocated; returns pcall's results. Nothing between the budget and pcall allocates.
local function unlimited(...)
  _G.csv_host_fail_after(nil)
  return ...
end

function helper.with_budget(budget, fn, ...)
  collectgarbage()
  _G.csv_host_fail_after(budget)
  return unlimited(pcall(fn, ...))
end

function helper.write_file(path, data)
  local f = assert(io.open(path, "wb"))
  f:write(data)
  f:close()
end

function helper.read_file(path)
  local f = assert(io.open(path, "rb"))
  local data = f:read("*a")
  f:close()
  return data
end

-- A file holding `data`; returns its name.
function helper.file_with(data)
  local path = helper.tmpname()
  helper.write_file(path, data)
  return path
end

-- Runs `script` in a fresh interpreter with the module on its path. `shell_redirects` come last
-- in the command (for example "< file", or ">&-" to close standard output). Returns stdout,
-- stderr and whether it exited 0. With `dir`, the script runs in that folder; `env` is put
-- before the command ("NAME=value ..."). `args`, if given, follow the script as bash words (a
-- process substitution, say): the command then runs under bash.
function helper.run(script, shell_redirects, dir, env, args)
  local script_path = helper.file_with(
    ("package.cpath = %q .. package.cpath\n"):format(cpath_prefix) .. script)
  local out_path, err_path = os.tmpname(), os.tmpname()
  local cmd = ("%s%s%s %s %s </dev/null >%s 2>%s %s; echo $?"):format(
    dir and ("cd '" .. dir .. "' && ") or "", env and (env .. " ") or "", helper.lua,
    script_path, args or "", out_path, err_path, shell_redirects or "")
  if args then cmd = "bash -c '" .. cmd:gsub("'", "'\\''") .. "'" end
  local p = io.popen(cmd)
  local status = p:read("*a")
  p:close()
  local out, err = helper.read_file(out_path), helper.read_file(err_path)
  os.remove(script_path); os.remove(out_path); os.remove(err_path)
  return out, err, tonumber(status) == 0
end

-- Descriptors of this process open on files by path. Pipes are left out: the listing runs in a
-- child, and until popen has closed its own copy of the child's end there may be one more.
function helper.open_fds()
  local p = io.popen("ls -l /proc/" .. helper.pid() .. "/fd")
  local n = 0
  for line in p:lines() do
    if line:find(" -> /", 1, true) then n = n + 1 end
  end
  p:close()
  return n
end

-- The peak memory (VmHWM, KB) of the interpreter the suite runs scripts with, when it has loaded
-- the module and done nothing else: what a script's own peak is measured against (under an
-- emulator the figure is the emulator's, many times a native interpreter's).
local idle_peak
function helper.idle_peak_kb()
  if not idle_peak then
    local out = helper.run([[
      require "csv"
      print(io.open("/proc/self/status"):read("*a"):match("VmHWM:%s*(%d+)"))
    ]])
    idle_peak = assert(tonumber(out:match("%d+")), "no VmHWM: " .. out)
  end
  return idle_peak
end

function helper.pid()
  local f = assert(io.open("/proc/self/stat"))
  local stat = f:read("*l")
  f:close()
  -- /proc/self in the popen'd shell would be the shell: read our own pid once, here.
  return stat:match("^(%d+)")
end

-- CSV_READER_THREADS=1 runs every suite with a reader thread behind every reader of a named file,
-- however small.
helper.reader_threads = os.getenv("CSV_READER_THREADS") == "1"
if helper.reader_threads then
  local csv = require "csv"
  csv.threads = true
  csv.thread_min_size = 0
end

_G.csv_test = helper
