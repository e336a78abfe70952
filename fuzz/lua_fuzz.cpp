// Fuzzes the whole module through an embedded Lua 5.1: the input becomes a file that is read with
// read() and with rows() in several configurations, and through a source function that hands it
// out in chunks whose sizes the input picks; every row is written back and read again.
// The script aborts on any outcome that is neither rows nor one of the module's own messages.
// Built against LuaJIT (jit_fuzz), every read is made twice, with rows built by compiled Lua code
// and through the C API (csv.ffi), and the two must agree.
// Run it with -close_fd_mask=2: the module's "bad field" lines on standard error are expected.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
#include <lualib.h>
}

#include "../tests/host/preload.hpp"

namespace {

// Runs as one chunk with two arguments, the input file and the file for rows written back. by_read
// and by_rows take their input from the shared local path, so swapping in chunks() turns them to a
// source until path is restored; one read uses a source up, so compared makes another before its
// second pass. Chunk sizes come from the text: for "abc" at from = 1 the byte is b (98), giving 1
// + 98 % 17 = 14, which sub cuts to the three bytes left. A bad row's message takes a slot like a
// row, keeping indexes aligned between readers.
const char *const script = R"lua(
local csv = require "csv"
csv.thread_min_size = 0  -- a reader thread for every file, however small
local path, out = ...
local known = {
  "^line %d+: wrong number of columns %d+, expecting %d+$",
  "^line %d+: conversion failed on field %d+$",
  "^line %d+: unclosed quoted field$",
  "^line %d+: record too long$",
  "^line %d+: read error: not valid [%w%-]+$",
}
local function check_message(m)
  for _, p in ipairs(known) do if m:match(p) then return end end
  error("unexpected message: " .. tostring(m))
end

local function same(a, b)
  if type(a) ~= type(b) then return false end
  if type(a) ~= "table" then return a == b or (a ~= a and b ~= b) end
  if #a ~= #b then return false end
  for i = 1, #a do if not same(a[i], b[i]) then return false end end
  return true
end

local f = assert(io.open(path, "rb"))
local text = f:read("*a")
f:close()

-- The text in chunks of 1 to 17 bytes, the sizes taken from the text itself.
local function chunks()
  local from = 1
  return function()
    if from > #text then return nil end
    local size = 1 + text:byte(from % #text + 1) % 17
    local piece = text:sub(from, from + size - 1)
    from = from + size
    return piece
  end
end

-- Under LuaJIT, `read` made with rows built both ways, which must agree.
local both_ways = rawget(csv, "ffi") == nil and csv.ffi ~= nil
local function compared(read)
  if not both_ways then return read end
  return function(...)
    csv.ffi = false
    local a, at = read(...)
    csv.ffi = true
    if type(path) == "function" then path = chunks() end  -- a source again, from the start
    local b, bt = read(...)
    assert(same(a, b) and same(at, bt), "rows built by compiled Lua and by the C API disagree")
    return b, bt
  end
end

-- The rows (or messages) read, and where each record stood in the input.
local function by_read(...)
  local r, hdr = csv.reader(path, ...)
  if not r then assert(hdr == "empty file" or hdr == "header: record too long", hdr) return nil end
  local out, at = {}, {}
  while true do
    local row, err = r:read()
    if not row and not err then break end
    if err then check_message(err) out[#out + 1] = err else out[#out + 1] = row end
    at[#at + 1] = table.concat({ r:position() }, ":")
  end
  return out, at
end

local function by_rows(...)
  local r = csv.reader(path, ...)
  if not r then return nil end
  local out, step = {}, r:rows()
  while true do
    local ok, row = pcall(step)
    if ok and not row then break end
    if ok then out[#out + 1] = row:copy() else check_message(row) out[#out + 1] = row end
  end
  return out
end
by_read, by_rows = compared(by_read), compared(by_rows)

for _, sep in ipairs({ ",", ";", "\t" }) do
  for _, header in ipairs({ true, false }) do
    for _, conv in ipairs({ true, false }) do
      local a = by_read(header, conv, sep)
      local b = by_rows(header, conv, sep)
      assert(same(a, b), "read and rows disagree")
      local saved = path
      path = chunks()
      local c = by_read(header, conv, sep)
      path = saved
      assert(same(a, c), "a source and the file disagree")
      local d = by_read({ header = header, convert = conv, sep = sep, threads = true })
      assert(same(a, d), "a reader thread and the Lua thread disagree")
    end
  end
  -- Every good row, written back, reads back the same.
  local rows = by_read(false, false, sep) or {}
  local w = assert(csv.writer(out, sep))
  local good = {}
  for _, row in ipairs(rows) do
    if type(row) == "table" then assert(w:write(row)) good[#good + 1] = row end
  end
  assert(w:close())
  local r = csv.reader(out, false, false, sep)
  for _, row in ipairs(good) do
    local back, err = r:read()
    assert(same(row, back), "written row reads back: " .. tostring(err))
  end
end

-- Options tables: read, rows and records agree, a source and a reader thread agree with the
-- file, and every good row written in the same dialect reads back the same.
local option_sets = {
  { quote = "'", ragged = true },
  { sep = "\t", quote = false, ragged = true, na = { "NA", "" }, missing = false },
  { skip = 1, text = { 1 }, ragged = true, warn = false },
  { header = false, ragged = true, na = { "x" }, missing = "-" },
  { escape = "\\", trim = true, comment = "#", ragged = true, warn = false },
  { sep = ";", decimal = ",", infer = 3, max_record = 40, warn = false },
  { encoding = "windows-1252", columns = { 1 }, text = { 1 }, warn = false },
  { encoding = "utf-16le", names = { "a", "b" }, ragged = true, max_record = 64, warn = false },
  { encoding = "utf-8", row_names = true, ragged = true, infer = 2, warn = false },
  { eol = "\r", ragged = true, max_record = 30, warn = false },
  { encoding = "latin-1", max_record = 8, ragged = true, comment = "#", warn = false },
}
for _, o in ipairs(option_sets) do
  local a, at = by_read(o)
  assert(same(a, by_rows(o)), "read and rows disagree with options")
  local saved = path
  path = chunks()
  local b, bt = by_read(o)
  assert(same(a, b) and same(at, bt), "a source and the file disagree with options")
  path = saved
  o.threads = true
  b, bt = by_read(o)
  assert(same(a, b) and same(at, bt), "a reader thread disagrees with options")
  o.threads = nil
  if o.header ~= false then
    local r, hdr = csv.reader(path, o)
    if r then
      local step, i = r:records(), 0
      while true do
        local ok, record = pcall(step)
        if ok and not record then break end
        i = i + 1
        if ok then
          local want = {}
          for k, v in ipairs(a[i]) do want[hdr[k] or k] = v end
          for k, v in pairs(record) do assert(same(want[k], v), "records and read disagree") end
          for k, v in pairs(want) do assert(same(record[k], v), "records and read disagree") end
        else
          check_message(record)
          assert(a[i] == record, "records and read disagree on a bad row")
        end
      end
      assert(i == #a, "records and read count different rows")
    end
  end
  local plain = { sep = o.sep, quote = o.quote, escape = o.escape, header = false,
                  convert = false, ragged = true }
  local rows = by_read(plain) or {}
  local w = assert(csv.writer(out, { sep = o.sep, quote = o.quote, escape = o.escape }))
  local good = {}
  for _, row in ipairs(rows) do
    if type(row) == "table" and pcall(w.write, w, row) then good[#good + 1] = row end
  end
  assert(w:close())
  local r = csv.reader(out, plain)
  for _, row in ipairs(good) do
    local back, err = r:read()
    assert(same(row, back), "written row reads back with options: " .. tostring(err))
  end
end

-- What csv.sniff finds, the reader takes; from a source, the chunks it hands over read as the file.
local function all_read(r, hdr)
  if not r then return { hdr } end
  local out = { hdr or false }
  while true do
    local row, err = r:read()
    if not row and not err then break end
    out[#out + 1] = row or err
  end
  return out
end
local found = csv.sniff(path)
if found then
  local source = chunks()
  local handed = assert(csv.sniff(source))
  assert(same(all_read(csv.reader(path, found)), all_read(csv.reader(source, handed))),
         "a sniffed source reads as its file")
end

local fields = csv.parse(text)
if fields then assert(same(fields, csv.parse(csv.convert(fields))), "parse of convert") end
)lua";

// Set once in LLVMFuzzerInitialize and then reused by every run in this process. The C++ code
// writes the input file; the output file is written and read back by the script alone.
std::string input_path, output_path;

}  // namespace

// libFuzzer calls this once, before the first input. The arguments are left untouched, so its own
// command line options stay as given.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The process id keeps fuzzers running side by side from overwriting each other's files:
    // process 4242 uses /tmp/csv-fuzz-4242.in and /tmp/csv-fuzz-4242.out.
    std::string base = "/tmp/csv-fuzz-" + std::to_string(getpid());
    input_path = base + ".in";
    output_path = base + ".out";
    return 0;
}

// Runs one input from start to end: file, fresh Lua state, script. No byte is set aside to pick
// options, since the script goes through all its configurations on each input. A failure is
// reported by aborting, not through the return value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Mode w empties the file first, so a short input keeps no tail of a longer one before it; b
    // keeps the bytes as they are on platforms that translate line ends.
    FILE *f = std::fopen(input_path.c_str(), "wb");
    // With size 0 this leaves an empty file, for which the script accepts the reader's "empty
    // file" message.
    std::fwrite(data, 1, size, f);
    // Closing flushes the buffered bytes. The script opens the file by name, so it has to come
    // before the script runs.
    std::fclose(f);

    // A new state for each input, so that settings the script changes, such as csv.thread_min_size
    // and csv.ffi, and leftover objects cannot carry over; a failure then depends on its own
    // input.
    lua_State *L = luaL_newstate();
    // The script needs the standard libraries: require, io, string, table and pcall.
    luaL_openlibs(L);
    // Has to come before the script runs, because its first statement requires csv.
    preload_csv(L);
    // Only compiles the script and leaves it on the stack as a function. An error here is a syntax
    // error in the script itself, whatever the input.
    if (luaL_loadstring(L, script) != 0) std::abort();
    // Arguments go above the function in the order the script unpacks them: path, then out.
    lua_pushstring(L, input_path.c_str());
    lua_pushstring(L, output_path.c_str());
    // Two arguments, no results and no message handler, so on failure the error value itself is on
    // top of the stack. Failed asserts and unexpected messages end up here; errors for bad rows
    // are caught by the script's own pcall and checked there.
    if (lua_pcall(L, 2, 0, 0) != 0) {
        // Goes to standard output because -close_fd_mask=2 closes standard error, where the
        // message would be lost.
        std::fprintf(stdout, "script failed: %s\n", lua_tostring(L, -1));
        // abort need not flush stdio, and output to a pipe or file is buffered, so without this
        // the message could vanish.
        std::fflush(stdout);
        // The abort signal is what makes libFuzzer record a crash and save the input.
        std::abort();
    }
    // Frees all the state's objects and runs their finalizers, including those of readers the
    // script did not close, so memory does not pile up over many runs in one process.
    lua_close(L);
    // Zero is the ordinary result for libFuzzer, which may then add the input to its corpus.
    return 0;
}
