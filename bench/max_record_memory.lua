-- Peak memory of reading a file whose stray quote runs into a line far longer than max_record,
-- on every input route, each in a process of its own (Linux: the peak is /proc's VmHWM).
--   lua5.1 bench/max_record_memory.lua BUILD_DIR [MEGABYTES]   (default 200)
local build, megabytes = arg[1] or "build", tonumber(arg[2]) or 200
local route = arg[3]

local function peak_kb()
  for line in io.lines("/proc/self/status") do
    local kb = line:match("^VmHWM:%s*(%d+)")
    if kb then return tonumber(kb) end
  end
end

local path = os.getenv("TMPDIR") or "/tmp"
path = path .. "/csv-max-record-" .. megabytes .. ".csv"

if route then
  package.cpath = build .. "/?.so;" .. package.cpath
  local csv = require "csv"
  csv.thread_min_size = 0
  local o = { max_record = 1000 }
  local r
  if route == "name" then r = csv.reader(path, o)
  elseif route == "io file" then r = csv.reader(assert(io.open(path, "rb")), o)
  elseif route == "pipe" then r = csv.reader(assert(io.popen("cat " .. path)), o)
  elseif route == "thread" then o.threads = true r = csv.reader(path, o)
  elseif route == "latin-1" then o.encoding = "latin-1" r = csv.reader(path, o)
  elseif route == "sniffed pipe" then
    local p = assert(io.popen("cat " .. path))
    o = assert(csv.sniff(p))
    o.max_record = 1000
    r = csv.reader(p, o)
  else
    local f = assert(io.open(path, "rb"))
    r = csv.reader(function() return f:read(65536) end, o)
  end
  local rows, bad = 0, 0
  while true do
    local row, err = r:read()
    if row then rows = rows + 1 elseif err then bad = bad + 1 else break end
  end
  print(("%s\t%d\t%d\t%d"):format(route, rows, bad, peak_kb()))
  return
end

local f = io.open(path, "rb")
if f then
  f:close()
else
  f = assert(io.open(path, "wb"))
  f:write('a,b\n1,x\n2,"stray\n3,')
  local chunk = ("z"):rep(1024 * 1024)
  for _ = 1, megabytes do f:write(chunk) end
  f:write("\n")
  for i = 4, 1000 do f:write(i, ",ok\n") end
  f:close()
end
print(("| route (%d MB line, max_record = 1000) | rows | bad rows | peak RSS |"):format(megabytes))
print("|---|---:|---:|---:|")
local lua = arg[-1]
for _, r in ipairs { "name", "io file", "pipe", "source", "thread", "latin-1", "sniffed pipe" } do
  local p = assert(io.popen(("%q %q %q %d %q"):format(lua, arg[0], build, megabytes, r)))
  local line = p:read("*l")
  p:close()
  local name, rows, bad, kb = (line or ""):match("^(.-)\t(%d+)\t(%d+)\t(%d+)$")
  print(("| %s | %s | %s | %.1f MB |"):format(name or r, rows or "?", bad or "?",
    (tonumber(kb) or 0) / 1024))
end
