-- Byte ranges: csv.ranges cuts a file where records begin, and readers with `range` read the
-- records that begin in theirs, so that the ranges together read as the whole file.
local csv = require "csv"
local t = csv_test

local function with(options, more)
  local merged = {}
  for k, v in pairs(options) do merged[k] = v end
  for k, v in pairs(more) do merged[k] = v end
  return merged
end

-- Every result of a reader over `path`, each row with the position of its record: rows as text,
-- bad rows as their message without the "line N: " that counts the reader's own rows, and the
-- texts told to warn, in order.
local function readings(path, options)
  local out = {}
  local r, header = csv.reader(path, with(options, {
    warn = function(text, column)
      out[#out + 1] = ("bad field %q in column %d"):format(text, column)
    end,
  }))
  assert(r, header)
  while true do
    local row, message = r:read()
    if row == nil and message == nil then break end
    out.fatal = message and (message:match("unclosed") or message:match("read error"))
    local first, last, offset = r:position()
    local text = row and table.concat(row, "|", 1, #row) or message:gsub("^line %d+: ", "")
    out[#out + 1] = ("%s @%d-%d+%d"):format(text, first, last, offset)
  end
  local first, _, offset = r:position()
  out.ending = first .. "+" .. offset  -- where the reader ended: the range's end
  return out, header
end

-- The readings of the ranges one after the other, and the header each gave (all the same).
local function joined(path, options, ranges)
  local out, headers = {}, {}
  for _, range in ipairs(ranges) do
    local part, header = readings(path, with(options, { range = range }))
    for _, line in ipairs(part) do out[#out + 1] = line end
    headers[header and table.concat(header, "|") or "none"] = true
    out.ending = part.ending
    out.fatal = part.fatal
    if part.fatal then break end  -- the reader of the whole file ends there too
  end
  return out, headers
end

-- Files whose line ends are not all record ends, each with the reader options it is read with.
local files = {
  { "quoted line breaks and doubled quotes",
    'id,note\n1,"two\nlines, ""quoted"" ,\n"\n2,plain\n3,"a\r\nb"\n4,"""\n"""\n5,x\n', {} },
  { "a header with a quoted line break", '"i\nd",note\n1,"x\ny"\n2,z\n3,"\n"\n', {} },
  { "quotes inside unquoted fields are bytes", 'a,b\n1,x"y\n2,"\n3"\n4,ab""c\n5,"q"r"\n', {} },
  { "escaped quotes and line breaks",
    'a,b\n1,"say \\"hi\\"\n more"\n2,x\\\ny\n3,\\"z\n4,"\\\\"\n5,x\\\r\ny\n', { escape = "\\" } },
  { "comment lines holding quotes", '# it\'s "open\nid,v\n1,"x\n# no comment"\n# "\n2,y\n',
    { comment = "#" } },
  { "blanks before a quote, trimmed", 'a,b\n1,  "x\ny"\n2, \t"\n"\n3,z\n', { trim = true } },
  { "lines that end in CR alone", 'a,b\r1,"x\ry"\r2,z\r3,"\r\r"\r', { eol = "\r" } },
  { "a byte-order mark and no header", '\239\187\191"a\nb",1\n2,"\n"\n3,4\n', { header = false } },
  { "skipped lines with quotes, and CR LF", 'x"\n"y\nh1,h2\r\n1,"a\r\nb"\r\n2,c\r\n',
    { skip = 2 } },
  { "bad rows and a quote left open", 'a,b\n1,2,3\n2,"x\ny"\n3,oops"\n4\n5,"open\n6,7\n',
    { convert = false } },
  { "no quotes at all", 'a\tb\n1\t"x\n2\ty"\n', { sep = "\t", quote = false } },
  -- The rows before a range decide the columns' types and the width, as for the whole file.
  { "types decided after the first rows", 'a,b,c\n1,,x\n2,,7\n3,5,y\n4,6,8\n5,z,9\n6,,\n', {} },
  { "types inferred from rows ahead", 'a,b\n1,\n2,3\n3,x\n4,5\n', { infer = 2 } },
  { "the width from the first row", '1,2\n3\n4,5\n6,7,8\n', { header = false } },
  { "ragged rows with columns that come later", 'a\n1\n2,3\n4,x\n5,6,7\n8,9,z\n',
    { ragged = true } },
  { "chosen columns", 'a,b,c\n1,,x\n2,3,y\n4,q,5\n', { columns = { "c", "b" } } },
}

describe("byte ranges", function()
  it("cut a file where records begin: the ranges together read as the whole", function()
    for _, case in ipairs(files) do
      local name, text, options = case[1], case[2], case[3]
      local path = t.file_with(text)
      local whole, header = readings(path, options)
      for n = 1, 8 do
        local ranges = csv.ranges(path, n, options)
        assert(#ranges >= 1 and #ranges <= n, name)
        assert(ranges[1][1] == 0 and ranges[#ranges][2] == #text, name)
        for i = 2, #ranges do assert(ranges[i][1] == ranges[i - 1][2], name) end
        local parts, headers = joined(path, options, ranges)
        assert.same(whole, parts, name .. ", " .. n .. " ranges")
        assert.same({ [header and table.concat(header, "|") or "none"] = true }, headers, name)
      end
    end
  end)

  it("read each record once from ranges cut anywhere, with the file's lines and offsets",
    function()
    for _, case in ipairs(files) do
      local name, text, options = case[1], case[2], case[3]
      local path = t.file_with(text)
      local whole = readings(path, options)
      for step = 1, 9 do
        local ranges = {}
        for first = 0, #text, step do ranges[#ranges + 1] = { first, first + step } end
        assert.same(whole, joined(path, options, ranges), name .. ", cut every " .. step)
      end
    end
  end)

  it("share a big file's records out evenly, with a reader thread too", function()
    local lines = { "id,name,note" }
    for i = 1, 20000 do
      local note = i % 5 == 0 and '"a\nb, ""c"""' or "x"
      lines[#lines + 1] = i .. ",n" .. i .. "," .. note
    end
    local path = t.file_with(table.concat(lines, "\n") .. "\n")
    local ranges = csv.ranges(path, 4)
    assert.equal(4, #ranges)
    local count, sum, min_size = 0, 0, csv.thread_min_size
    csv.thread_min_size = 0
    for k, range in ipairs(ranges) do
      local n = 0
      local r = csv.reader(path, { range = range, threads = k % 2 == 0 })
      for row in r:rows() do
        n, sum = n + 1, sum + row[1]
        assert(row[3] == "x" or row[3] == 'a\nb, "c"')
      end
      assert(n > 4000 and n < 6000, n)
      count = count + n
    end
    csv.thread_min_size = min_size
    assert.equal(20000, count)
    assert.equal(20000 * 20001 / 2, sum)
  end)

  it("hold the header in the first range, and a file shorter than the count in fewer", function()
    local path = t.file_with("a,b\n1,2\n")
    assert.same({ { 0, 8 } }, csv.ranges(path, 1))
    local ranges = csv.ranges(path, 8)
    assert(#ranges <= 4)
    assert.same({ { "1", "2" } }, (function()
      local out = {}
      for _, range in ipairs(ranges) do
        for row in csv.reader(path, { range = range, convert = false }):rows() do
          out[#out + 1] = row:copy()
        end
      end
      return out
    end)())
    assert.same({ { 0, 4 } }, csv.ranges(t.file_with("a,b\n"), 3))
    assert.same({ { 0, 0 } }, csv.ranges(t.file_with(""), 3, { header = false }))
    assert.same({ nil, "empty file" }, { csv.ranges(t.file_with(""), 3) })
    -- A range past the end reads nothing, and ends where the file does.
    local r = csv.reader(path, { range = { 100, 200 } })
    assert.is_nil(r:read())
    assert.same({ 3, 3, 8 }, { r:position() })
  end)

  it("refuse what cannot be read at an offset", function()
    local path = t.file_with("a,b\n1,2\n")
    local not_a_range = "bad argument #2 to 'reader' "
      .. "(option 'range' must be {first, last}: byte offsets, first <= last)"
    t.expect_errors({
      { function() csv.reader(path, { range = 5 }) end, not_a_range },
      { function() csv.reader(path, { range = { 5, 2 } }) end, not_a_range },
      { function() csv.reader(path, { range = { -1, 2 } }) end, not_a_range },
      { function() csv.reader("a,b\n", { string = true, range = { 0, 1 } }) end,
        "bad argument #2 to 'reader' (option 'range' needs a file name)" },
      { function() csv.reader(io.open(path), { range = { 0, 1 } }) end,
        "bad argument #2 to 'reader' (option 'range' needs a file name)" },
      { function() csv.reader(path, { range = { 0, 1 }, prefix = "x" }) end,
        "bad argument #2 to 'reader' (option 'range' cannot be used with 'prefix')" },
      { function() csv.reader(path, { range = { 0, 1 }, encoding = "utf-16" }) end,
        "bad argument #2 to 'reader' (option 'range' cannot be used with UTF-16 input)" },
      { function() csv.ranges(path, 0) end,
        "bad argument #2 to 'ranges' (must be a whole number of ranges, 1 or more)" },
      { function() csv.ranges(path, 1.5) end,
        "bad argument #2 to 'ranges' (must be a whole number of ranges, 1 or more)" },
      { function() csv.ranges(function() end, 2) end,
        "bad argument #1 to 'ranges' (string expected, got function)" },
      { function() csv.ranges(path, 2, { sep = "" }) end,
        "bad argument #3 to 'ranges' (option 'sep' must be one byte other than CR or LF)" },
    })
    assert.same({ nil, "cannot open file", "/dev/null: not a regular file" },
      { csv.ranges("/dev/null", 2, { header = false }) })
    assert.same({ nil, "cannot open file", "/dev/null: not a regular file" },
      { csv.reader("/dev/null", { header = false, range = { 0, 1 } }) })
    local missing = t.tmpname()
    os.remove(missing)
    assert.same({ nil, "cannot open file", missing .. ": No such file or directory" },
      { csv.ranges(missing, 2) })
  end)
end)
