-- Sniffs one file and prints what it cost: "seconds bytes-read peak-kB options".
--   lua5.1 bench/sniff/speed.lua FILE   (the module on package.cpath)
-- Bytes read are the process's own (Linux's /proc/self/io), so a sniffer that read the whole
-- file would show it.
local csv = require "csv"
local file = arg[1]

local function io_field(name)
  local f = io.open("/proc/self/io")
  if not f then return 0 end
  local text = f:read("*a")
  f:close()
  return tonumber(text:match(name .. ": (%d+)")) or 0
end

local function peak_kb()
  local f = io.open("/proc/self/status")
  if not f then return 0 end
  local text = f:read("*a")
  f:close()
  return tonumber(text:match("VmHWM:%s*(%d+)")) or 0
end

local before = io_field("rchar")
local t0 = os.clock()
local options, width = assert(csv.sniff(file))
local seconds = os.clock() - t0
local read = io_field("rchar") - before - 0  -- the reads of /proc itself are a few hundred bytes
local told = {}
for k, v in pairs(options) do told[#told + 1] = k .. "=" .. string.format("%q", tostring(v)) end
table.sort(told)
print(string.format("%.6f %d %d %s width=%d", seconds, read, peak_kb(), table.concat(told, " "),
                    width))
