-- The same script under Linux, under Windows (wine) and on big-endian s390x (qemu): what it writes
-- to the file named by arg[1] must be byte for byte the same. The README's kinds of use, files as
-- other tools write them and a seeded round trip.
local csv = require "csv"
local report = assert(io.open(arg[1], "wb"))
local function say(...)
  local t = {}
  for i = 1, select("#", ...) do t[i] = tostring((select(i, ...))) end
  report:write(table.concat(t, "\t"), "\n")
end
local function show(v) return type(v) == "number" and ("%.17g"):format(v) or ("%q"):format(v) end
local function slurp(name)
  local f = assert(io.open(name, "rb"))
  local s = f:read("*a")
  f:close()
  return s
end

-- A file written and read back: CR LF line ends, line breaks and a 0x1A byte inside fields.
local w = assert(csv.writer("driver.csv", { eol = "\r\n", numbers = "exact" }))
assert(w:write({ "id", "note", "value", "big" }))
assert(w:write({ 1, "two\r\nlines", 0.1 + 0.2, 1e300 }))
assert(w:write({ 2, "\26 and \"quotes\"", -0.0, 12345678901 }))
assert(w:write({ 3, "", 2 ^ 53, -1e-300 }))
assert(w:close())
say("bytes", (slurp("driver.csv"):gsub("[^%w ]", function(c) return ("<%d>"):format(c:byte()) end)))
local r, hdr = csv.reader("driver.csv")
say("header", table.concat(hdr, "|"))
for row in r:rows() do
  local t = {}
  for i = 1, #row do t[i] = show(row[i]) end
  say("row", table.concat(t, ","))
end

-- Numbers in every spelling the reader takes.
local numbers = csv.reader("0x1F,inf,-Infinity,1e3, 12,+7,0x1.8p1,nan\n", { string = true, header = false })
for _, v in ipairs(numbers:read()) do say("number", type(v), v ~= v and "nan" or show(v)) end

-- Options, records, a source and a sink.
local export = '# made by a tool\n"zip";"n";"ok"\n"01234";NA;1\n"02139";5;0\n'
local opts = { string = true, skip = 1, sep = ";", text = { "zip" }, na = { "NA" }, missing = false }
local records = csv.reader(export, opts)
for rec in records:records() do say("record", rec.zip, tostring(rec.n), tostring(rec.ok)) end
local pieces = { "a,b\n1,", "2\n3,4", "\n" }
for row in csv.reader(function() return table.remove(pieces, 1) end):rows() do
  say("source", row[1], row[2])
end
local lines = {}
local sink = csv.writer(function(line) lines[#lines + 1] = line return true end, { quoting = "all" })
assert(sink:write({ "x", 1.5, "y\nz" }))
assert(sink:close())
say("sink", (table.concat(lines):gsub("\n", "<LF>")))

-- Files as other tools write them: UTF-16 in both byte orders, Latin-1, decimal commas,
-- backslash escapes, comments, chosen columns, inferred types and a runaway quote.
local function utf16(text, big)
  local units = {}
  for c in text:gmatch(".") do units[#units + 1] = big and "\0" .. c or c .. "\0" end
  return (big and "\254\255" or "\255\254") .. table.concat(units)
end
for _, big in ipairs({ false, true }) do
  local r16 = csv.reader(utf16("a\tb\r\nx\t1,5\r\n", big),
                         { string = true, sep = "\t", encoding = "utf-16", decimal = "," })
  local row = r16:read()
  say("utf-16", big and "be" or "le", row[1], show(row[2]), table.concat({ r16:position() }, ":"))
end
local dump = '# dump\nid,note,extra\n1,"say \\"hi\\"",\\,\n2,"C:\\\\x",z\n3,"runaway\n4,a,b\n5,c,d\n'
local rd = csv.reader(dump, { string = true, escape = "\\", comment = "#", max_record = 20,
                              columns = { "note", "id" }, infer = 3 })
while true do
  local row, err = rd:read()
  if not row and not err then break end
  say("dump", row and (show(row[1]) .. "," .. show(row[2])) or err,
      table.concat({ rd:position() }, ":"))
end
local latin = csv.reader("K\246ln;1,5\n", { string = true, header = false, sep = ";",
                                             encoding = "latin-1", decimal = "," }):read()
say("latin-1", latin[1], show(latin[2]))
local marked = {}
local wm = csv.writer(function(line) marked[#marked + 1] = line return true end,
                      { bom = true, decimal = ",", protect = true, escape = "\\", missing = false })
assert(wm:write({ "=1", 2.5, false, 'a"b' }))
say("writer", (marked[1]:gsub("[^%w ]", function(c) return ("<%d>"):format(c:byte()) end)))

-- What csv.sniff finds, from texts, a file by name and an io file put back where it stood.
local function found(options, width)
  if not options then return "nil " .. tostring(width) end
  local told = {}
  for k, v in pairs(options) do
    told[#told + 1] = k .. "=" .. (type(v) == "table" and table.concat(v, "|")
                                   or type(v) == "boolean" and tostring(v) or show(v))
  end
  table.sort(told)
  return table.concat(told, " ") .. " width=" .. width
end
local samples = {
  utf16("a;b\n1;2\n3;4\n", false):sub(3), utf16("a;b\n1;2\n3;4\n", true):sub(3),
  "Stadt;Einwohner\nK\246ln;1084831\nM\252nchen;1512491\n", dump,
  "Exported 2024-01-05\nDatum;Betrag\n02.01.2024;1234,56\n03.01.2024;-0,5\n",
}
for i, text in ipairs(samples) do say("sniff", i, found(csv.sniff(text, { string = true }))) end
say("sniff file", found(csv.sniff("driver.csv")))
local sniffed = assert(io.open("driver.csv", "rb"))
sniffed:read("*l")
say("sniff io file", found(csv.sniff(sniffed)), show(sniffed:read("*l")))
sniffed:close()

-- The file cut into byte ranges where its records begin (a line break inside quotes begins none),
-- each read on its own with the file's line numbers and offsets.
for _, range in ipairs(csv.ranges("driver.csv", 3)) do
  for row in csv.reader("driver.csv", { range = range, convert = false }):rows() do
    say("range", range[1], range[2], row[1], show(row[2]))
  end
end
local ranged = csv.reader("driver.csv", { range = { 30, 200 } })
ranged:read()
say("range position", ranged:position())

-- A seeded round trip: random fields with separators, quotes, CR, LF and numbers.
local seed = 42
local function random(n) seed = seed * 16807 % 2147483647 return seed % n end
local alphabet = { "a", "b", ",", '"', "\r", "\n", " ", "7", ".", "-", "\0", "\239" }
local rows = {}
for i = 1, 2000 do
  local row = {}
  for j = 1, 1 + random(6) do
    if random(3) == 0 then
      row[j] = (random(2000000) - 1000000) / (1 + random(1000))
    else
      local s = {}
      for k = 1, random(8) do s[k] = alphabet[1 + random(#alphabet)] end
      row[j] = "t" .. table.concat(s)
    end
  end
  rows[i] = row
end
local out = assert(csv.writer("driver_rt.csv", { numbers = "exact" }))
for _, row in ipairs(rows) do assert(out:write(row)) end
assert(out:close())
local back, same = csv.reader("driver_rt.csv", { header = false, ragged = true, convert = false }), 0
for i = 1, #rows do
  local row = assert(back:read())
  local ok = #row == #rows[i]
  for j = 1, #row do
    local want = rows[i][j]
    ok = ok and (type(want) == "number" and tonumber(row[j]) == want or row[j] == want)
  end
  if ok then same = same + 1 end
end
say("round trip", same, "of", #rows, #slurp("driver_rt.csv"))
report:close()
os.remove("driver.csv")
os.remove("driver_rt.csv")
