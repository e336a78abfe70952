-- The options table of csv.reader, and records().
local csv = require "csv"
local t = csv_test

local function reader(text, options)
  options.string = true
  return csv.reader(text, options)
end

describe("reader options", function()
  it("take the positional settings by name", function()
    local text = "a;b\n1;x\n"
    local cases = {
      { {}, { "a;b" }, { { "1;x" } } },  -- one column: the separator is still ","
      { { sep = ";" }, { "a", "b" }, { { 1, "x" } } },
      { { sep = ";", convert = false }, { "a", "b" }, { { "1", "x" } } },
      { { sep = ";", header = false }, nil, { { "a", "b" }, { "1", "x" } } },
    }
    for _, case in ipairs(cases) do
      local r, hdr = reader(text, case[1])
      assert.are.same(case[2], hdr and hdr:copy() or nil)
      assert.are.same(case[3], t.read_all(r))
    end
  end)

  it("refuse unknown names and values of the wrong type, naming the option", function()
    local bad = "bad argument #2 to 'reader' "
    local comment_pair = bad .. "(option 'comment' must differ from 'sep', 'quote' and 'escape')"
    t.expect_errors({
      { function() csv.reader("x", { seperator = ";" }) end, bad .. "(unknown option 'seperator')" },
      { function() csv.reader("x", { [1] = true }) end, bad .. "(option names must be strings)" },
      { function() csv.reader("x", { header = "yes" }) end, bad .. "(option 'header' must be a boolean)" },
      { function() csv.reader("x", { threads = 1 }) end, bad .. "(option 'threads' must be a boolean)" },
      { function() csv.reader("x", { sep = ";;" }) end,
        bad .. "(option 'sep' must be one byte other than CR or LF)" },
      { function() csv.reader("x", { sep = '"' }) end, bad .. "(options 'sep' and 'quote' must differ)" },
      { function() csv.reader("x", { quote = ";", sep = ";" }) end,
        bad .. "(options 'sep' and 'quote' must differ)" },
      { function() csv.reader("x", { quote = true }) end,
        bad .. "(option 'quote' must be one byte other than CR or LF, or false)" },
      { function() csv.reader("x", { quote = "\n" }) end,
        bad .. "(option 'quote' must be one byte other than CR or LF, or false)" },
      { function() csv.reader("x", { skip = -1 }) end,
        bad .. "(option 'skip' must be a whole number of lines, 0 or more)" },
      { function() csv.reader("x", { skip = 1.5 }) end,
        bad .. "(option 'skip' must be a whole number of lines, 0 or more)" },
      { function() csv.reader("x", { text = "zip" }) end, bad .. "(option 'text' must be a list)" },
      { function() csv.reader("x", { na = { 1 }, string = true }) end,
        bad .. "(option 'na' must be a list of strings)" },
      { function() csv.reader("x", { warn = true }) end,
        bad .. "(option 'warn' must be false or a function)" },
      { function() csv.reader("zip\n1\n", { string = true, text = { "zap" } }) end,
        bad .. "(option 'text': no column 'zap' in the header)" },
      { function() csv.reader("1\n", { string = true, header = false, text = { "zip" } }) end,
        bad .. "(option 'text' names columns, but the reader has no header)" },
      { function() csv.reader("1\n", { string = true, text = { 0 } }) end,
        bad .. "(option 'text' must list column names or positions)" },
      -- Tables that are not lists, and positions past the header, would otherwise mean nothing.
      { function() csv.reader("x", { string = true, na = { NA = true } }) end,
        bad .. "(option 'na' must be a list of strings)" },
      { function() csv.reader("x", { string = true, na = { "NA", [3] = "-" } }) end,
        bad .. "(option 'na' must be a list of strings)" },
      { function() csv.reader("zip\n1\n", { string = true, text = { zip = true } }) end,
        bad .. "(option 'text' must list column names or positions)" },
      { function() csv.reader("a,b,c,d,e\n1,2,3,4,5\n", { string = true, text = { 99 } }) end,
        bad .. "(option 'text': no column 99 in the header)" },
      { function() csv.reader({}, { string = true }) end,
        "bad argument #1 to 'reader' (string expected, got table)" },
      -- The names other libraries give these options.
      { function() csv.reader("x", { delimiter = ";" }) end,
        bad .. "(unknown option 'delimiter' (the separator is 'sep'))" },
      { function() csv.reader("x", { usecols = { 1 } }) end,
        bad .. "(unknown option 'usecols' (columns are chosen with 'columns'))" },
      { function() csv.reader("x", { names = "a,b" }) end, bad .. "(option 'names' must be a list of strings)" },
      { function() csv.reader("x\n", { string = true, names = { "a", 2 } }) end,
        bad .. "(option 'names' must be a list of strings)" },
      { function() csv.reader("x", { header = false, row_names = true }) end,
        bad .. "(option 'row_names' needs a header or 'names')" },
      { function() csv.reader("x", { comment = "##" }) end,
        bad .. "(option 'comment' must be one byte other than CR or LF)" },
      { function() csv.reader("x", { comment = "," }) end, comment_pair },
      { function() csv.reader("x", { comment = '"' }) end, comment_pair },
      { function() csv.reader("x", { comment = ";", sep = ";" }) end, comment_pair },
      { function() csv.reader("x", { comment = "\\", escape = "\\" }) end, comment_pair },
      { function() csv.reader("x", { string = true, names = {} }) end,
        bad .. "(option 'names' must name one column or more)" },
      { function() csv.reader("x", { escape = "\n" }) end,
        bad .. "(option 'escape' must be one byte other than CR or LF)" },
      { function() csv.reader("x", { escape = '"' }) end,
        bad .. "(option 'escape' must differ from 'sep' and 'quote')" },
      { function() csv.reader("x", { trim = 1 }) end, bad .. "(option 'trim' must be a boolean)" },
    })
  end)

  it("names and row_names: the column names given, or the header one short", function()
    local r, hdr = reader("a,b\n1,2\n", { names = { "x", "y" } })
    assert.are.same({ "x", "y" }, hdr:copy())  -- the file's header is read and dropped
    assert.are.same({ x = 1, y = 2 }, r:records()())
    r = reader("1,2\n3\n", { header = false, names = { "x", "y" }, text = { "y" } })
    assert.are.same({ { 1, "2" }, { nil, "line 2: wrong number of columns 1, expecting 2" } },
                    t.read_all(r))
    r, hdr = reader("b\nr1,2\n", { row_names = true })
    assert.are.same({ "", "b" }, hdr:copy())
    assert.are.same({ [""] = "r1", b = 2 }, r:records()())
    r = reader("1,2\n", { header = false, names = { "b" }, row_names = true })
    assert.are.same({ [""] = 1, b = 2 }, r:records()())
    -- Without a header, the names come back in its place.
    r, hdr = reader("1,2\n", { header = false, names = { "x", "y" } })
    assert.are.same({ "x", "y" }, hdr:copy())
    assert.are.equal(2, hdr:index("y"))
    assert.are.same({ x = 1, y = 2 }, r:records()())
  end)

  it("columns: only the chosen fields, in their order, the width still checked", function()
    local r, hdr = reader('a,b,c\n1,"x""",3\n4,y\n5,z,six\n', { columns = { "c", 2 }, warn = false })
    assert.are.same({ "c", "b" }, hdr:copy())
    assert.are.same({ { 3, 'x"' }, { nil, "line 2: wrong number of columns 2, expecting 3" },
                      { nil, "line 3: conversion failed on field 3" } }, t.read_all(r))
    r = reader("a,b,c\n1,x,3\n4,y\n", { columns = { "c", "a" }, ragged = true })
    local step = r:records()
    assert.are.same({ c = 3, a = 1 }, step())
    assert.are.same({ a = 4 }, step())  -- a short row has no field c
    local rows = reader("1,2,3\n4\n", { header = false, ragged = true, columns = { 3, 1 } }):rows()
    assert.are.same({ 3, 1 }, rows():copy())
    local row = rows()
    assert.is_nil(row[1])
    assert.are.equal(4, row[2])
    t.expect_errors({
      { function() reader("a\n", { columns = { "z" } }) end,
        "bad argument #2 to 'reader' (option 'columns': no column 'z' in the header)" },
      { function() reader("a\n", { columns = { 2 }, ragged = true }) end,
        "bad argument #2 to 'reader' (option 'columns': no column 2 in the header)" },
      { function() reader("a\n", { columns = {} }) end,
        "bad argument #2 to 'reader' (option 'columns' must name at least one column)" },
      { function() reader("1\n", { header = false, columns = { "a" } }) end,
        "bad argument #2 to 'reader' (option 'columns' names columns, but the reader has no header)" },
    })
  end)

  it("max_record and position(): a runaway quote is one bad row, and every record is found in the file", function()
    local file = "tests/fixtures/runaway_quote.csv"
    local lines = {}
    for line in io.lines(file) do lines[#lines + 1] = line .. "\n" end
    -- Where the runaway record passes 100 bytes.
    local ends, size = 5, 0
    for i = 5, #lines do
      size = size + #lines[i]
      if size > 100 then ends = i break end
    end
    local min_size = csv.thread_min_size
    csv.thread_min_size = 0
    for _, threads in ipairs { false, true } do
      local r = csv.reader(file, { max_record = 100, threads = threads })
      assert.are.same({ 1, 1, 0 }, { r:position() })  -- the header's
      local got, offset = {}, 13
      for row = 1, 39 do
        local values, err = r:read()
        local first, last, at = r:position()
        if row == 4 then
          assert.are.same({ nil, "line 4: record too long" }, { values, err })
          assert.are.same({ 5, ends, offset }, { first, last, at })
        else
          assert.are.same({ row, "item" .. row, "ok" }, values)
          assert.are.same({ row + 1, row + 1, offset }, { first, last, at })
        end
        offset = offset + #lines[row + 1]
      end
      assert.is_nil(r:read())
      -- Without the limit, the quote runs to the end of the file.
      r = csv.reader(file, { threads = threads })
      for _ = 1, 3 do r:read() end
      assert.are.same({ nil, "line 4: unclosed quoted field" }, { r:read() })
      assert.are.same({ 5, #lines, 46 }, { r:position() })
    end
    csv.thread_min_size = min_size
    assert.is_nil(reader("1\n", { header = false }):position())
    t.expect_errors({
      { function() reader("a\n", { max_record = 0 }) end,
        "bad argument #2 to 'reader' (option 'max_record' must be a whole number of bytes, 1 or more)" },
    })
    assert.are.same({ nil, "header: record too long" }, { reader('"a\nb\n', { max_record = 3 }) })
    -- A line far longer than the limit after a stray quote: passed over as it is read, on
    -- every route, the rows and positions as if it had been held whole.
    local long = "id,v\n1,a\n2,\"stray\n3," .. ("z"):rep(300000) .. "\n4,b\n"
    local long_file = t.file_with(long)
    csv.thread_min_size = 0
    for _, open in ipairs {
      function(o) o.string = true return csv.reader(long, o) end,
      function(o) return csv.reader(long_file, o) end,
      function(o) o.threads = true return csv.reader(long_file, o) end,
      function(o) return csv.reader(assert(io.open(long_file, "rb")), o) end,
      function(o) o.encoding = "utf-8" return csv.reader(long_file, o) end,
      function(o)
        local at = 0
        return csv.reader(function()
          at = at + 7000
          if at - 7000 < #long then return long:sub(at - 6999, at) end
        end, o)
      end,
    } do
      local r = open({ max_record = 100 })
      local got = {}
      for _ = 1, 5 do
        local row, err = r:read()
        got[#got + 1] = { row and row[2] or err, r:position() }
      end
      assert.are.same({ { "a", 2, 2, 5 }, { "line 2: record too long", 3, 4, 9 },
                        { "line 3: record too long", 4, 4, 18 }, { "b", 5, 5, #long - 4 },
                        { nil, 6, 6, #long } }, got)
    end
    csv.thread_min_size = min_size
    -- The limit counts line ends, and a record of exactly the limit is read.
    assert.are.same({ { "ab" } }, t.read_all(reader("ab\n", { header = false, max_record = 3 })))
    assert.are.same({ { nil, "line 1: record too long" } },
                    t.read_all(reader("abc\n", { header = false, max_record = 3 })))
    assert.are.same({ "ab" }, select(2, reader("ab\n", { max_record = 3 })):copy())
  end)

  it("eol = \"\\r\": lines that end in CR alone, read as LF lines are on every route", function()
    local lf = 'id,note\n1,"two\nlines"\n2,"stray\n3,' .. ("z"):rep(500) .. "\n4,x\n"
    local cr = lf:gsub("\n", "\r")
    local lf_file, cr_file = t.file_with(lf), t.file_with(cr)
    local min_size = csv.thread_min_size
    local function results(r)
      local out = {}
      while true do
        local row, err = r:read()
        if row == nil and err == nil then break end
        out[#out + 1] = { row and (row[2]:gsub("\r", "\n")) or err, r:position() }
      end
      out[#out + 1] = { r:position() }
      return out
    end
    csv.thread_min_size = 0
    for _, open in ipairs {
      function(text, file, o) o.string = true return csv.reader(text, o) end,
      function(text, file, o) return csv.reader(file, o) end,
      function(text, file, o) o.threads = true return csv.reader(file, o) end,
      function(text, file, o) return csv.reader(assert(io.open(file, "rb")), o) end,
      function(text, file, o) o.encoding = "latin-1" return csv.reader(file, o) end,
      function(text, file, o)
        local at = 0
        return csv.reader(function()
          at = at + 5
          if at - 5 < #text then return text:sub(at - 4, at) end
        end, o)
      end,
    } do
      for _, limit in ipairs { false, 100 } do
        local want = results(open(lf, lf_file, { max_record = limit or nil }))
        assert.are.same(want, results(open(cr, cr_file, { eol = "\r", max_record = limit or nil })))
      end
    end
    csv.thread_min_size = min_size
    assert.are.same({ { "1", "a\r\nb" } }, t.read_all(reader('1,"a\r\nb"\n', { header = false, eol = "\r\n", convert = false })))
    t.expect_errors({
      { function() reader("a\n", { eol = "\n\r" }) end,
        [[bad argument #2 to 'reader' (option 'eol' must be "\n", "\r\n" or "\r")]] },
    })
  end)

  it("position(): the end stands after the last line, a failed line ends the record", function()
    local min_size = csv.thread_min_size
    csv.thread_min_size = 0
    local path = t.file_with("a\n")
    local empty = t.file_with("")
    for _, threads in ipairs { false, true } do
      local r = csv.reader(path, { header = false, threads = threads })
      r:read()
      assert.are.same({ 1, 1, 0 }, { r:position() })
      assert.is_nil(r:read())
      assert.are.same({ 2, 2, 2 }, { r:position() })
      r = csv.reader(empty, { header = false, threads = threads })
      assert.is_nil(r:read())
      assert.are.same({ 1, 1, 0 }, { r:position() })
    end
    csv.thread_min_size = min_size
    local chunks = { "a,b\n1,2\n", "3," }
    local r = csv.reader(function()
      local chunk = table.remove(chunks, 1)
      if chunk then return chunk end
      return nil, "gone"
    end)
    r:read()
    assert.are.same({ nil, "line 2: read error: gone" }, { r:read() })
    assert.are.same({ 3, 3, 8 }, { r:position() })
    r = reader("a\n1\n\255\n", { encoding = "utf-8" })
    r:read()
    assert.are.same({ nil, "line 2: read error: not valid utf-8" }, { r:read() })
    assert.are.same({ 3, 3, 4 }, { r:position() })
  end)

  it("infer: the first rows decide the types, read ahead on every route and given back", function()
    -- tzdata-like: a BOM, comments, and a column whose first value is empty.
    local text = "\239\187\191# cities\ncity,pop,code\nA,,01\n# gap\nB,1200,x7\nC,15,3\nD,NA,4\n"
    local want = { { "A", false, "01" }, { "B", 1200, "x7" }, { "C", 15, "3" }, { "D", false, "4" } }
    local where = { { 3, 3, 26 }, { 5, 5, 38 }, { 6, 6, 48 }, { 7, 7, 55 } }
    local function source_of(s, size)
      local pos = 1
      return function()
        local chunk = s:sub(pos, pos + size - 1)
        pos = pos + size
        if chunk ~= "" then return chunk end
      end
    end
    local name = t.file_with(text)
    local min_size = csv.thread_min_size
    csv.thread_min_size = 0
    local routes = {
      string = function(o) o.string = true return csv.reader(text, o) end,
      file = function(o) return csv.reader(name, o) end,
      thread = function(o) o.threads = true return csv.reader(name, o) end,
      io_file = function(o) return csv.reader(assert(io.open(name, "rb")), o) end,
      source = function(o) return csv.reader(source_of(text, 3), o) end,
    }
    for route, open in pairs(routes) do
      local r = open({ comment = "#", infer = 3, na = { "NA" }, missing = false })
      for i, row in ipairs(want) do
        assert.are.same(row, r:read(), route)
        assert.are.same(where[i], { r:position() }, route)
      end
      assert.is_nil(r:read())
    end
    csv.thread_min_size = min_size
    -- With one row, the first value decides, as without the option.
    assert.are.same({ { "" }, { "1200" } }, t.read_all(reader("p\n\n1200\n", {})))
    assert.are.same({ { 0 }, { 1200 } }, t.read_all(reader("p\n\n1200\n", { infer = 2 })))
    -- A source that fails within the rows read ahead: the rows before it, then its failure.
    local chunks = { "n\n1\n", "2\n" }
    local r = csv.reader(function() if #chunks > 0 then return table.remove(chunks, 1) end return nil, "gone" end,
                         { infer = 5 })
    assert.are.same({ { 1 }, { 2 }, { nil, "line 3: read error: gone" } }, t.read_all(r))
    t.expect_errors({
      { function() reader("a\n", { infer = 0 }) end,
        "bad argument #2 to 'reader' (option 'infer' must be a whole number of rows, 1 or more)" },
    })
  end)

  it("encoding: input made UTF-8 on every route; invalid input a read error after the good rows", function()
    local text = "a,b\r\n\128,\147x\148\r\nok,\129\r\nlost,1\r\n"
    local name = t.file_with(text)
    local min_size = csv.thread_min_size
    csv.thread_min_size = 0
    local want = { { "€", "“x”" }, { nil, "line 2: read error: not valid windows-1252" } }
    for _, open in ipairs {
      function(o) o.string = true return csv.reader(text, o) end,
      function(o) return csv.reader(name, o) end,
      function(o) o.threads = true return csv.reader(name, o) end,
      function(o) return csv.reader(assert(io.open(name, "rb")), o) end,
    } do
      assert.are.same(want, t.read_all(open({ encoding = "windows-1252" })))
    end
    csv.thread_min_size = min_size
    -- UTF-16 from a source, in pieces that split its characters.
    local utf16 = "\255\254a\0,\0b\0\n\0\61\216\0\222,\0\233\0\n\0"
    local pos = 0
    local r = csv.reader(function() pos = pos + 3 return utf16:sub(pos - 2, pos) ~= "" and utf16:sub(pos - 2, pos) or nil end,
                         { encoding = "utf-16" })
    assert.are.same({ { "😀", "é" } }, t.read_all(r))
    assert.are.same({ { "a\0b" } }, t.read_all(reader("x\na\0b\n", { encoding = "windows-1252" })))
    assert.are.same({ nil, "line 1: read error: not valid utf-8" },
                    { reader("a\n\255\n", { encoding = "utf-8" }):read() })
    t.expect_errors({
      { function() reader("a\n", { encoding = "utf8" }) end,
        "bad argument #2 to 'reader' (option 'encoding' must be \"utf-8\", \"latin-1\", "
          .. "\"windows-1252\", \"utf-16\", \"utf-16le\" or \"utf-16be\")" },
    })
  end)

  it("comment, decimal, escape and trim, each where it matters", function()
    local cases = {
      -- A comment byte only counts where a record begins: not inside a field that goes on.
      { 'a\n#x\n"1\n#2"\n #3\n', { comment = "#" }, { { "1\n#2" }, { " #3" } } },
      { "\239\187\191#c\na\n1\n", { comment = "#" }, { { 1 } } },
      { "a\n1\n#", { comment = "#" }, { { 1 } } },
      -- With a decimal comma, a dot makes text; exponents and signs read as usual.
      { "a;b;c\n1,5e3;-0,25;1.5\n", { sep = ";", decimal = "," }, { { 1500, -0.25, "1.5" } } },
      { "a\t#\n1,5\t" .. ("1"):rep(150) .. ",5\n", { sep = "\t", decimal = "," },
        { { 1.5, tonumber(("1"):rep(150) .. ".5") } } },
      -- An escape makes the next byte data, in and out of quotes, a line break too.
      { 'a,b\nx\\,y,"q\\"\\\\"\n', { escape = "\\" }, { { "x,y", 'q"\\' } } },
      { 'a,b\nx\\\ny,"q""r"\n', { escape = "\\" }, { { "x\ny", 'q"r' } } },
      { 'a,b\nx\\\r\ny,z\\', { escape = "\\" }, { { "x\r\ny", "z\\" } } },
      { "a\n\\\"1\n", { escape = "\\", quote = false }, { { '"1' } } },
      -- An escaped line end at the very end of the input belongs to the field.
      { "a,b\nx,y^\n", { escape = "^" }, { { "x", "y\n" } } },
      { "a,b\nx,y^\n", { escape = "^", quote = false }, { { "x", "y\n" } } },
      { 'a\n"x\\"\n', { escape = "\\" }, { { nil, "line 1: unclosed quoted field" } } },
      -- Trimming drops spaces and tabs outside quotes only.
      { 'a,b,c\n \t1 , " x " ,\t\n', { trim = true }, { { 1, " x ", "" } } },
      { 'a\n  "x"y  \n', { trim = true }, { { "xy" } } },
      { 'a,b\n \\ , "\\"" \n', { trim = true, escape = "\\" }, { { " ", '"' } } },
      -- A separator that is a blank still separates.
      { "a\tb\tc\n1\t\t 3 \n", { sep = "\t", trim = true }, { { 1, "", 3 } } },
      { "a b c\n1  3\n", { sep = " ", trim = true }, { { 1, "", 3 } } },
      -- A decimal point that is the separator is one in quoted fields, as the writer writes them.
      { 'a,b\n"1,5",2\n', { decimal = "," }, { { 1.5, 2 } } },
      { 'a.b\n"1.5".2\n', { sep = "." }, { { 1.5, 2 } } },
    }
    for _, case in ipairs(cases) do
      assert.are.same(case[3], t.read_all(reader(case[1], case[2])), case[1])
    end
  end)

  it("quote: another quote byte, or none at all", function()
    local text = "a\tb\n'x\ty'\t\"q\"\"\"\n'it''s'\t\"\n"
    local cases = {
      { { quote = "'" }, { { "x\ty", '"q"""' }, { "it's", '"' } } },
      { { quote = false }, { { nil, "line 1: wrong number of columns 3, expecting 2" }, { "'it''s'", '"' } } },
      { { quote = false, ragged = true }, { { "'x", "y'", '"q"""' }, { "'it''s'", '"' } } },
    }
    for _, case in ipairs(cases) do
      local options = { sep = "\t", convert = false, ragged = case[1].ragged, quote = case[1].quote }
      assert.are.same(case[2], t.read_all(reader(text, options)))
    end
    -- Without quotes a double quote can be the separator, and a quote never spans lines.
    assert.are.same({ { "a", "b" }, { "1", "'2" } },
                    t.read_all(reader("a\"b\n1\"'2\n", { sep = '"', quote = false, header = false })))
    local r = reader("h\n\"open\nnext\n", { quote = false })
    assert.are.same({ { '"open' }, { "next" } }, t.read_all(r))
  end)

  it("string: the argument is the CSV text itself", function()
    local r, hdr = csv.reader('id,note\n1,"two\nlines"\n', { string = true })
    assert.are.same({ "id", "note" }, hdr:copy())
    assert.are.same({ { 1, "two\nlines" } }, t.read_all(r))
    assert.are.same({ nil, "empty file" }, { csv.reader("", { string = true }) })
  end)

  it("skip: lines before the header or the first row, quotes and all", function()
    local text = '# made by "tool\n# v2\na,b\n1,2\n'
    local r, hdr = reader(text, { skip = 2 })
    assert.are.same({ "a", "b" }, hdr:copy())
    assert.are.same({ { 1, 2 } }, t.read_all(r))
    r = reader(text, { skip = 3, header = false })
    assert.are.same({ { 1, 2 } }, t.read_all(r))
    assert.are.same({ nil, "empty file" }, { reader(text, { skip = 9 }) })
    -- Through a source cut anywhere, and on a file.
    local pieces = { "# x\n#", " y\na", ",b\n1,2\n" }
    r = csv.reader(function() return table.remove(pieces, 1) end, { skip = 2 })
    assert.are.same({ { 1, 2 } }, t.read_all(r))
    r = csv.reader(t.file_with(text), { skip = 2 })
    assert.are.same({ { 1, 2 } }, t.read_all(r))
  end)

  it("text and na: many names and texts cost one look-up each", function()
    -- A header of 30,000 names, every one of them a text column; 10,000 missing-value texts.
    local names, row = {}, {}
    for i = 1, 30000 do names[i], row[i] = "c" .. i, tostring(i) end
    local text = table.concat(names, ",") .. "\n" .. table.concat(row, ",") .. "\n"
    local r = reader(text, { text = names })
    local got = r:read()
    assert.are.equal("30000", got[30000])
    local na = {}
    for i = 1, 10000 do na[i] = "m" .. i end
    na[#na + 1] = "7"
    r = reader("a,b\nm9999,7\nm1,1\n", { na = na, missing = false })
    assert.are.same({ { false, false }, { false, 1 } }, t.read_all(r))
    -- A repeated name picks the lowest position.
    local _, hdr = reader("x,y,x\n1,2,3\n", { text = { "x" } })
    r = reader("x,y,x\n1,2,3\n", { text = { "x" } })
    assert.are.same({ { "1", 2, 3 } }, t.read_all(r))
    assert.are.same({ "x", "y", "x" }, hdr:copy())
  end)

  it("skip: a read error while skipping is told as without skip", function()
    local function failing() return nil, "disk on fire" end
    local write_only = io.open(t.tmpname(), "w")
    for _, skip in ipairs({ 0, 2 }) do
      assert.are.same({ nil, "empty file", "read error: disk on fire" },
        { csv.reader(failing, { skip = skip }) })
      local r = csv.reader(failing, { skip = skip, header = false })
      assert.are.same({ { nil, "line 1: read error: disk on fire" } }, t.read_all(r))
      local _, _, why = csv.reader(write_only, { skip = skip })
      assert.is_truthy(why and why:find("^read error: "), tostring(why))
      local step = csv.reader(write_only, { skip = skip, header = false }):rows()
      local ok, err = pcall(step)
      assert.is_false(ok)
      assert.is_truthy(err:find("line 1: read error: ", 1, true), err)
    end
    write_only:close()
  end)

  it("ragged: rows of any length, converted column by column", function()
    -- R's write.table: the header one short of its rows (row names first).
    local r, hdr = reader('"x","y"\n"1",2,3\n"2",4,5\n"3",6\n', { ragged = true })
    assert.are.same({ "x", "y" }, hdr:copy())
    assert.are.same({ { 1, 2, 3 }, { 2, 4, 5 }, { 3, 6 } }, t.read_all(r))
    local step = reader("a\n1\n2,3\n4\n", { ragged = true }):rows()
    assert.are.same({ 1 }, step():copy())
    assert.are.same({ 2, 3 }, step():copy())
    local row = step()  -- the shared row, shorter than the last: nothing of it stays
    assert.are.same({ 4 }, row:copy())
    assert.are.equal(1, #row)
    assert.is_nil(row[2])
  end)

  it("text: columns kept as text, by name or position", function()
    local text = "zip,id,n\n01234,0x1F,5\n"
    for _, columns in ipairs({ { "zip", "id" }, { 1, 2 }, { "zip", 2 } }) do
      local r = reader(text, { text = columns })
      assert.are.same({ { "01234", "0x1F", 5 } }, t.read_all(r))
    end
    local r = reader("01234,5\n", { header = false, text = { 1, 7 }, ragged = true })
    assert.are.same({ { "01234", 5 } }, t.read_all(r))
  end)

  it("na and missing: missing-value texts never decide a column's type", function()
    local text = "n,s\nNA,a\n1,NA\n,b\nN/A,c\n"
    local cases = {
      { { na = { "NA", "N/A" } }, { { 0, "a" }, { 1, 0 }, { 0, "b" }, { 0, "c" } } },
      { { na = { "NA", "N/A", "" }, missing = false },
        { { false, "a" }, { 1, false }, { false, "b" }, { false, "c" } } },
      { { na = { "NA" }, convert = false, missing = "-" }, { { "-", "a" }, { "1", "-" }, { "", "b" },
        { "N/A", "c" } } },
    }
    for _, case in ipairs(cases) do assert.are.same(case[2], t.read_all(reader(text, case[1]))) end
    -- Without na, NA in a numeric column is a bad row, as it always was.
    local r = reader("n\n1\nNA\n", { warn = false })
    assert.are.same({ { 1 }, { nil, "line 2: conversion failed on field 1" } }, t.read_all(r))
    -- A missing value of nan.
    local rows = t.read_all(reader("n\n1\nNA\n", { na = { "NA" }, missing = 0 / 0 }))
    assert.is_true(rows[2][1] ~= rows[2][1])
  end)

  it("escape_sequences: backslash sequences and \\N read and written, as database dumps have them", function()
    local row = { "two\nlines", "tab\there", "cr\r", "back\\slash", false, "", "\0\b\f\v", "\\N", 1.5 }
    local text_format = { sep = "\t", quote = false, escape = "\\", escape_sequences = true,
                          missing = false }
    local csv_form = { sep = ",", escape = "\\", escape_sequences = true, missing = false }
    local min_size = csv.thread_min_size
    csv.thread_min_size = 0
    for _, o in ipairs { text_format, csv_form } do
      local lines = {}
      local w = csv.writer(function(line) lines[#lines + 1] = line return true end, o)
      w:write(row)
      w:write({ "a,b", 'say "hi"', "", false, "x", "y", "z", "w", 2 })
      w:close()
      local file = t.file_with(table.concat(lines))
      for _, threads in ipairs { false, true } do
        local r = csv.reader(file, { sep = o.sep, quote = o.quote, escape = "\\", header = false,
                                     escape_sequences = true, missing = false, threads = threads })
        assert.are.same({ row, { "a,b", 'say "hi"', "", false, "x", "y", "z", "w", 2 } },
                        t.read_all(r))
      end
    end
    csv.thread_min_size = min_size
    -- What the lines are: PostgreSQL's text format, and MySQL's CSV form.
    local lines = {}
    local w = csv.writer(function(line) lines[#lines + 1] = line return true end, text_format)
    w:write({ "a\tb", "c\nd", false, "\\" })
    w:close()
    assert.are.equal("a\\tb\tc\\nd\t\\N\t\\\\\n", lines[1])
    -- Another byte after the escape stands for itself; an escaped N that is not a whole field is
    -- an N, and a quoted one is missing unless quoted fields are never missing.
    local escapes = { header = false, escape = "\\", escape_sequences = true, missing = false }
    assert.are.same({ { "q,x", "aNb", false, "x\\N" } },
                    t.read_all(reader('q\\,x,a\\Nb,"\\N",x\\\\N\n', escapes)))
    escapes.quoted_na = false
    assert.are.same({ { false, "N" } }, t.read_all(reader('\\N,"\\N"\n', escapes)))
    t.expect_errors({
      { function() reader("a\n", { escape_sequences = true }) end,
        "bad argument #2 to 'reader' (option 'escape_sequences' needs 'escape')" },
      { function() reader("a\n", { escape = "\\", escape_sequences = "nx" }) end,
        "bad argument #2 to 'reader' (option 'escape_sequences' must be a boolean or letters " ..
        "among \"ntrbfv0Z\")" },
      { function() csv.writer(function() end, { escape = "\\", escape_sequences = "" }) end,
        "bad argument #2 to 'writer' (option 'escape_sequences' must be a boolean or letters " ..
        "among \"ntrbfv0Z\")" },
    })
  end)

  it("escape_sequences as letters: only those stand for control bytes; line breaks stay escaped", function()
    -- MySQL's set: \f and \v are the letters, \Z is Ctrl-Z.
    local function dump(letters)
      return { sep = "\t", quote = false, escape = "\\", escape_sequences = letters, missing = false,
               header = false }
    end
    local lines = {}
    local w = csv.writer(function(line) lines[#lines + 1] = line return true end, dump("0bnrtZ"))
    w:write({ "\0\b\n\r\t\26", "\f\v", false })
    -- Without letters for them, LF and CR are escaped as they stand.
    w = csv.writer(function(line) lines[#lines + 1] = line return true end, dump("t"))
    w:write({ "a\nb\r", "\t" })
    assert.are.same({ "\\0\\b\\n\\r\\t\\Z\t\f\v\t\\N\n", "a\\\nb\\\r\t\\t\n" }, lines)
    assert.are.same({ { "\0\b\n\r\t\26", "fv", false } },
                    t.read_all(reader("\\0\\b\\n\\r\\t\\Z\t\\f\\v\t\\N\n", dump("0bnrtZ"))))
    assert.are.same({ { "a\nb\r", "\t" } }, t.read_all(reader(lines[2], dump("t"))))
  end)

  it("keep_cr: a CR before a line's LF is data", function()
    local text = "a\r\nb\r\r\n\"q\"\r\nlast\r"
    assert.are.same({ { "a\r" }, { "b\r\r" }, { "q\r" }, { "last\r" } },
                    t.read_all(reader(text, { header = false, keep_cr = true })))
    assert.are.same({ { "a" }, { "b" }, { "q" }, { "last" } },
                    t.read_all(reader(text, { header = false })))
    -- Lines that end in CR alone keep none.
    assert.are.same({ { "a" }, { "b" } },
                    t.read_all(reader("a\rb\r", { header = false, keep_cr = true, eol = "\r" })))
  end)

  it("dialect: named option sets, each read back as written, the program's options over them", function()
    local rows = { { "id", "s", "n" }, { 1, "", 1.5 }, { 2, "a\tb\nc", "NULL" }, { 3, "NA", "NULL" } }
    local lines_of_dialect = {
      excel = 'id,s,n\r\n1,,1.5\r\n2,"a\tb\nc",\r\n3,NA,\r\n',
      ["excel-tab"] = 'id\ts\tn\r\n1\t\t1.5\r\n2\t"a\tb\nc"\t\r\n3\tNA\t\r\n',
      unix = '"id","s","n"\n"1","","1.5"\n"2","a\tb\nc",""\n"3","NA",""\n',
      postgres = 'id,s,n\n1,"",1.5\n2,"a\tb\nc",\n3,NA,\n',
      ["postgres-text"] = "id\ts\tn\n1\t\t1.5\n2\ta\\tb\\nc\t\\N\n3\tNA\t\\N\n",
      mysql = "id\ts\tn\n1\t\t1.5\n2\ta\\tb\\nc\t\\N\n3\tNA\t\\N\n",
      r = 'id,s,n\n1,"",1.5\n2,"a\tb\nc",NA\n3,"NA",NA\n',
    }
    for name, want in pairs(lines_of_dialect) do
      local missing = csv.dialects[name].missing
      local written = {}
      for i, row in ipairs(rows) do
        written[i] = {}
        for k, v in ipairs(row) do
          if v == "NULL" then v = missing == nil and "" or missing end
          written[i][k] = v
        end
      end
      local out = {}
      local w = csv.writer(function(line) out[#out + 1] = line return true end, { dialect = name })
      for _, row in ipairs(written) do assert(w:write(row)) end
      w:close()
      assert.are.equal(want, table.concat(out), name)
      local r, header = csv.reader(want, { string = true, dialect = name })
      assert.are.same({ "id", "s", "n" }, header:copy(), name)
      local back = t.read_all(r)
      for i = 2, 4 do
        local expected = written[i]
        if expected[3] == "" then expected[3] = 0 end  -- without `missing`, an empty number is 0
        assert.are.same(expected, back[i - 1], name)
      end
    end
    -- A dialect of the program's own; the program's options win over a dialect's.
    csv.dialects.semicolons = { sep = ";", decimal = "," }
    assert.are.same({ { 1.5, 2 } }, t.read_all(reader("a;b\n1,5;2\n", { dialect = "semicolons" })))
    assert.are.same({ { "1,5", 2 } },
                    t.read_all(reader("a;b\n1,5;2\n", { dialect = "semicolons", decimal = "." })))
    csv.dialects.semicolons.bogus = 1
    t.expect_errors({
      { function() reader("a\n", { dialect = "semicolons" }) end,
        "bad argument #2 to 'reader' (dialect 'semicolons' has an unknown option 'bogus')" },
      { function() reader("a\n", { dialect = "nope" }) end,
        "bad argument #2 to 'reader' (option 'dialect': no dialect 'nope' in csv.dialects)" },
      { function() csv.writer(function() end, { dialect = 1 }) end,
        "bad argument #2 to 'writer' (option 'dialect' must be the name of a dialect)" },
    })
    csv.dialects.semicolons = nil
  end)

  it("big_integers = \"text\": integers that a number cannot hold come as their text", function()
    local integers = math.type ~= nil  -- Lua 5.3 and later: 64-bit integers
    local text = "id,v\n9007199254740992,1\n9007199254740993,2\n9223372036854775807,3\n"
      .. "-123456789012345678901,4\n42,5\n43,x\n"
    local want = { 9007199254740992, integers and 9007199254740993 or "9007199254740993",
                   integers and 9223372036854775807 or "9223372036854775807",
                   "-123456789012345678901" }
    local file = t.file_with(text)
    local min_size = csv.thread_min_size
    csv.thread_min_size = 0
    for _, threads in ipairs { false, true } do
      local r = csv.reader(file, { big_integers = "text", threads = threads, warn = false })
      for i = 1, 4 do assert.are.equal(want[i], r:read()[1]) end
      assert.are.same({ 42, 5 }, r:read())  -- both columns stay numeric
      assert.are.same({ nil, "line 6: conversion failed on field 2" }, { r:read() })
    end
    csv.thread_min_size = min_size
    -- The default rounds, as a number must.
    assert.are.equal("number", type(reader(text, {}):read()[1]))
    t.expect_errors({
      { function() reader("a\n", { big_integers = true }) end,
        [[bad argument #2 to 'reader' (option 'big_integers' must be "number" or "text")]] },
    })
  end)

  it("quoted_na = false: a quoted field is never missing, an unquoted one as before", function()
    local text = 'id,s,n\n1,"",\n2,,5\n3,"NA",NA\n4,x,""\n'
    local options = { na = { "", "NA" }, missing = false, warn = false }
    local want = {
      [true] = { { 1, false, false }, { 2, false, 5 }, { 3, false, false }, { 4, "x", false } },
      [false] = { { 1, "", false }, { 2, false, 5 }, { 3, "NA", false },
                  { nil, "line 4: conversion failed on field 3" } },
    }
    local file = t.file_with(text)
    local min_size = csv.thread_min_size
    csv.thread_min_size = 0
    for _, quoted_na in ipairs { true, false } do
      for _, threads in ipairs { false, true } do
        local o = { quoted_na = quoted_na, threads = threads }
        for k, v in pairs(options) do o[k] = v end
        assert.are.same(want[quoted_na], t.read_all(csv.reader(file, o)))
      end
    end
    csv.thread_min_size = min_size
    -- A column is decided by a quoted empty text as by any text; infer sees it too.
    assert.are.same({ { "" }, { "1" } }, t.read_all(reader('n\n""\n1\n', { quoted_na = false })))
    assert.are.same({ { "" }, { "1" } },
                    t.read_all(reader('n\n""\n1\n', { quoted_na = false, infer = 2 })))
    -- What a writer with missing = false writes reads back, the empty text apart from missing.
    local lines = {}
    local w = csv.writer(function(line) lines[#lines + 1] = line return true end,
                         { missing = false, quoting = "all" })
    w:write({ "a", "b", "c" })
    w:write({ "", false, 1.5 })
    w:close()
    local back = reader(table.concat(lines), { quoted_na = false, na = { "" }, missing = false })
    assert.are.same({ { "", false, 1.5 } }, t.read_all(back))
    t.expect_errors({
      { function() reader("a\n", { quoted_na = 1 }) end,
        "bad argument #2 to 'reader' (option 'quoted_na' must be a boolean)" },
    })
  end)

  it("warn: the bad-field line on standard error, nowhere, or to a function", function()
    local script = [[
      local csv = require "csv"
      local seen = {}
      local r = csv.reader("a,n\n,1\n,2\nq,x\n", { string = true,
        warn = function(...) seen[#seen + 1] = table.concat({ ... }, " ") end })
      print(r:read() ~= nil, r:read() ~= nil, select(2, r:read()), seen[1])
      -- The same from a reader thread.
      local name = os.tmpname()
      local f = io.open(name, "wb") f:write("a,n\n,1\n,2\nq,x\n") f:close()
      csv.thread_min_size = 0
      r = csv.reader(name, { threads = true, warn = function(...) seen[#seen + 1] = table.concat({ ... }, " ") end })
      r:read() r:read() r:read()
      os.remove(name)
      print(seen[2])
      r = csv.reader("n\n1\ny\n", { string = true, warn = false })
      r:read() r:read()
      r = csv.reader("n\n1\nz\n", { string = true })
      r:read() r:read()
    ]]
    local out, err, ok = t.run(script)
    assert.is_true(ok, err)
    assert.are.equal("true\ttrue\tline 3: conversion failed on field 2\tx 2 3\nx 2 3\n", out)
    assert.are.equal("bad field 'z'\n", err)
  end)
end)

describe("records()", function()
  it("gives a new table keyed by the header's names each step", function()
    local r = reader("id,name\n1,ann\n2,bob\n", {})
    local got = {}
    for record in r:records() do got[#got + 1] = record end
    assert.are.same({ { id = 1, name = "ann" }, { id = 2, name = "bob" } }, got)
    assert.are_not.equal(got[1], got[2])
    assert.is_nil(getmetatable(got[1]))
  end)

  it("mixes with read and rows on one reader, and raises bad rows", function()
    local r = reader("a,b\n1,2\n3,4\n5\n6,7\n", {})
    local step = r:records()
    assert.are.same({ a = 1, b = 2 }, step())
    assert.are.same({ 3, 4 }, r:read())
    t.expect_errors({ { step, "line 3: wrong number of columns 1, expecting 2" } })
    assert.are.same({ a = 6, b = 7 }, step())
    assert.is_nil(step())
  end)

  it("keys duplicate names by the last column, and fields past the header by position", function()
    local r = reader("k,k,\n1,2,3,4\n", { ragged = true })
    assert.are.same({ k = 2, [""] = 3, [4] = 4 }, r:records()())
    -- A chosen column past a short row's end leaves its name to the field that is there.
    r = reader("id,id\n1,2\n3\n", { columns = { 1, 2 }, ragged = true })
    local step = r:records()
    assert.are.same({ id = 2 }, step())
    assert.are.same({ id = 3 }, step())
    r = reader("k\n1\n", {})
    local _, hdr = reader("k\n1\n", {})
    hdr[1] = "changed"  -- the header table is the program's: records keep their own copy
    assert.are.same({ k = 1 }, r:records()())
  end)

  it("needs a header", function()
    t.expect_errors({ { function() reader("1\n", { header = false }):records() end,
      "records needs a reader with a header" } })
  end)
end)

describe("writer options", function()
  local function lines_of(options, rows)
    local out = {}
    local w = csv.writer(function(line) if line then out[#out + 1] = line end return true end,
                         options)
    for _, row in ipairs(rows) do assert(w:write(row)) end
    assert.is_true(w:close())
    return out
  end

  it("set the separator, line end and quoting", function()
    local cases = {
      { {}, { "a,b c\n" } },
      { { sep = ";" }, { "a;b c\n" } },
      { { eol = "\r\n" }, { "a,b c\r\n" } },
      { { eol = "\n" }, { "a,b c\n" } },
      { { quoting = "all" }, { '"a","b c"\n' } },
      { { quoting = "minimal", sep = " " }, { 'a "b c"\n' } },
      { { quote = "'", sep = " " }, { "a 'b c'\n" } },
      { { quote = "'", quoting = "all" }, { "'a','b c'\n" } },
      { { quote = false, sep = "\t" }, { "a\tb c\n" } },
      { { quote = false, sep = '"' }, { 'a"b c\n' } },
    }
    for _, case in ipairs(cases) do assert.are.same(case[2], lines_of(case[1], { { "a", "b c" } })) end
  end)

  it("refuse unknown names and values of the wrong type, naming the option", function()
    local sink = function() return true end
    local bad = "bad argument #2 to 'writer' "
    t.expect_errors({
      { function() csv.writer(sink, { eols = "\n" }) end, bad .. "(unknown option 'eols')" },
      { function() csv.writer(sink, { eol = "\r" }) end, bad .. [[(option 'eol' must be "\n" or "\r\n")]] },
      { function() csv.writer(sink, { quoting = "some" }) end,
        bad .. [[(option 'quoting' must be "minimal" or "all")]] },
      { function() csv.writer(sink, { numbers = 17 }) end,
        bad .. [[(option 'numbers' must be "exact" or "tostring")]] },
      { function() csv.writer(sink, { fields = { 1 } }) end,
        bad .. "(option 'fields' must be a list of names)" },
      { function() csv.writer(sink, { header = 1 }) end, bad .. "(option 'header' must be a boolean)" },
      { function() csv.writer(sink, { sep = "" }) end,
        bad .. "(option 'sep' must be one byte other than CR or LF)" },
      { function() csv.writer(sink, { quote = "'", sep = "'" }) end,
        bad .. "(options 'sep' and 'quote' must differ)" },
      { function() csv.writer(sink, { quote = false, quoting = "all" }) end,
        bad .. [[(option 'quoting' = "all" needs a quote)]] },
      { function() csv.writer(sink, { quote = "\239" }) end,
        bad .. [[(option 'quote' must not be "\239", the first byte of a byte-order mark)]] },
      { function() csv.writer(sink, { decimal = ",," }) end,
        bad .. "(option 'decimal' must be one byte other than CR or LF)" },
      { function() csv.writer(sink, { escape = "," }) end,
        bad .. "(option 'escape' must differ from 'sep' and 'quote')" },
      { function() csv.writer(sink, { bom = "yes" }) end, bad .. "(option 'bom' must be a boolean)" },
      { function() csv.writer(sink, { protect = 1 }) end, bad .. "(option 'protect' must be a boolean)" },
      { function() csv.writer(sink, { lineterminator = "\n" }) end,
        bad .. "(unknown option 'lineterminator' (a writer's line end is 'eol'))" },
      { function() csv.writer(sink, { fieldnames = { "a" } }) end,
        bad .. "(unknown option 'fieldnames' (a writer's columns are named with 'fields'))" },
    })
  end)

  it("decimal, escape, bom, missing and protect: what other programs read back", function()
    local cases = {
      { { decimal = ",", sep = ";" }, { 1.5, -0.25, 3, 1e300, "1.5" }, "1,5;-0,25;3;1e+300;1.5\n" },
      { { decimal = "," }, { 1.5, 2 }, '"1,5",2\n' },  -- the point is the separator: quoted
      { { escape = "\\" }, { 'a"b', "c\\d", "e" }, '"a\\"b","c\\\\d",e\n' },
      { { escape = "\\", quoting = "all" }, { "x" }, '"x"\n' },
      { { bom = true }, { "\239\187\191a", "b" }, "\239\187\191\239\187\191a,b\n" },
      { { missing = false }, { false, 1, "" }, ',1,""\n' },  -- the empty text told apart
      { { missing = false, quoting = "all" }, { false, 1, "" }, ',"1",""\n' },
      { { missing = false, na = "NA" }, { false, "NA" }, 'NA,"NA"\n' },  -- the text told apart
      { { na = "\\N", fields = { "a", "b" }, header = false }, { a = "x" }, "x,\\N\n" },
      { { fields = { "a", "b" }, header = false, quoting = "all" }, { b = 2 }, ',"2"\n' },
      { { missing = "NA", fields = { "a", "b" }, header = false }, { a = "NA", b = 2 }, ",2\n" },
      { { protect = true }, { "=1+1", "+x", "-y", "@z", "\tt", "\rr", "a=b", -5, "" },
        "'=1+1,'+x,'-y,'@z,'\tt,\"'\rr\",a=b,-5,\n" },
      { { protect = true, quote = "'" }, { "=1" }, "'''=1'\n" },
    }
    for _, case in ipairs(cases) do
      assert.are.same({ case[3] }, lines_of(case[1], { case[2] }))
    end
    -- Each mark and escape reads back as written.
    local out = table.concat(lines_of({ bom = true, escape = "\\", sep = ";", decimal = "," },
                                      { { "x", "y" }, { 'q"\\', 2.5 } }))
    local r, header = csv.reader(out, { string = true, sep = ";", decimal = ",", escape = "\\" })
    assert.are.same({ "x", "y" }, header:copy())
    assert.are.same({ { 'q"\\', 2.5 } }, t.read_all(r))
    -- A decimal comma with the comma separator reads back too.
    out = table.concat(lines_of({ decimal = "," }, { { "n", "m" }, { 1.5, -2.25 } }))
    r = csv.reader(out, { string = true, decimal = "," })
    assert.are.same({ { 1.5, -2.25 } }, t.read_all(r))
  end)

  it("every row written reads back the same in its dialect, whatever the quote byte", function()
    -- First fields that could join the quote or separator into a byte-order mark.
    local rows = { { "\187\191\n" }, { "\187\191;", "b" }, { "\239\187\191", "x" }, { "\191", "\187" } }
    for byte = 1, 255 do
      local quote = string.char(byte)
      if quote ~= "\r" and quote ~= "\n" and quote ~= ";" and byte ~= 0xEF then
        for _, quoting in ipairs({ "minimal", "all" }) do
          for _, row in ipairs(rows) do
            local out = {}
            local w = csv.writer(function(line) out[#out + 1] = line return true end,
                                 { quote = quote, sep = ";", quoting = quoting })
            assert.is_true(w:write(row))
            w:close()
            local r = csv.reader(table.concat(out), { string = true, header = false,
              convert = false, quote = quote, sep = ";", ragged = true })
            assert.are.same({ row }, t.read_all(r), ("quote %d, %s"):format(byte, quoting))
          end
        end
      end
    end
  end)

  it("quote = false refuses a field that would need quotes, and writes nothing of its row", function()
    local lines = {}
    local sink = function(line) lines[#lines + 1] = line return true end
    local w = csv.writer(sink, { quote = false, sep = "\t" })
    local keyed = csv.writer(sink, { quote = false, fields = { "id", "note" }, header = false })
    local bad = "bad argument #1 to 'write' "
    t.expect_errors({
      { function() w:write({ "a", "b\tc" }) end, bad .. "(field 2 needs quotes, but the writer has quote = false)" },
      { function() w:write({ "two\nlines" }) end, bad .. "(field 1 needs quotes, but the writer has quote = false)" },
      { function() w:write({ "\239\187\191x" }) end,
        bad .. "(field 1 needs quotes, but the writer has quote = false)" },
      { function() keyed:write({ id = 1, note = "a,b" }) end,
        bad .. "(field 'note' needs quotes, but the writer has quote = false)" },
    })
    assert(w:write({ 'say "hi"', "x,y" }))
    assert.are.same({ 'say "hi"\tx,y\n' }, lines)
  end)

  it("fields: rows keyed by name, absent keys empty, the names first unless header = false", function()
    local rows = { { id = 1, name = "ann" }, { name = "b,c", id = 2, extra = "dropped" } }
    assert.are.same({ "id,name,note\n", "1,ann,\n", '2,"b,c",\n' },
                    lines_of({ fields = { "id", "name", "note" } }, rows))
    assert.are.same({ "1,ann,\n", '2,"b,c",\n' },
                    lines_of({ fields = { "id", "name", "note" }, header = false }, rows))
    local w = csv.writer(function() return true end, { fields = { "id" } })
    t.expect_errors({ { function() w:write({ id = {} }) end,
      "bad argument #1 to 'write' (string or number expected for field 'id', got table)" } })
    -- The inverse of records().
    local text = table.concat(lines_of({ fields = { "id", "name" } }, rows))
    local back = {}
    for record in csv.reader(text, { string = true }):records() do back[#back + 1] = record end
    assert.are.same({ { id = 1, name = "ann" }, { id = 2, name = "b,c" } }, back)
  end)

  it("numbers = \"exact\": the shortest text that reads back as the same number", function()
    local values = { 0.1 + 0.2, 1 / 3, math.pi, 2 ^ 53 + 2, 2 ^ 63, -0.0, 5e-324, 2.2250738585072014e-308,
                     1e300 * 10, 123456789012345678 }
    math.randomseed(7)
    for _ = 1, 2000 do
      local m = (math.random() - 0.5) * 2 ^ 53
      values[#values + 1] = m * 2 ^ math.random(-1074, 970)
      values[#values + 1] = math.floor(m) * 2 ^ math.random(0, 40)  -- integers beyond 2^53
    end
    local line = lines_of({ numbers = "exact" }, { values })[1]
    local r = csv.reader(line, { string = true, header = false })
    local back = r:read()
    for i, v in ipairs(values) do
      assert.is_true(back[i] == v and 1 / back[i] == 1 / v, ("%.17g came back as %.17g"):format(v, back[i]))
    end
    assert.are.same({ "0.30000000000000004\n" }, lines_of({ numbers = "exact" }, { { 0.1 + 0.2 } }))
    assert.are.same({ "0.3\n" }, lines_of({}, { { 0.1 + 0.2 } }))  -- tostring's 14 digits
  end)
end)
