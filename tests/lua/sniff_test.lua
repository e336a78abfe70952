-- csv.sniff: the options found for files as other programs write them, read back by the reader,
-- on every input route, and its failures.
local csv = require "csv"
local t = csv_test

local function fixture(name) return "tests/fixtures/" .. name end

-- The options found, but for the counts that depend on the sample and `missing`, which is false
-- in every result, as "key=value" text.
local function found(options)
  local told = {}
  assert.are.equal(false, options.missing)
  for k, v in pairs(options) do
    if k == "names" then v = table.concat(v, "|") end
    if k ~= "infer" and k ~= "prefix" and k ~= "missing" then told[#told + 1] = k .. "=" .. tostring(v) end
  end
  table.sort(told)
  return table.concat(told, " ")
end

local function all_rows(r)
  local rows = {}
  for row in r:rows() do rows[#rows + 1] = row:copy() end
  return rows
end

describe("csv.sniff", function()
  it("finds how files made by other programs are written, and the reader reads them so", function()
    local cases = {
      { "backslash_dump.csv", "escape=\\ header=true sep=,", 2, { 1, 'say "hi"' } },
      { "decimal_comma.csv", "decimal=, header=true sep=;", 3, { "02.01.2024", 1234.56, 3 } },
      { "latin1_export.csv", "encoding=latin-1 header=true sep=;", 3, { "K\195\182ln" } },
      { "padded.csv", "header=true sep=, trim=true", 2, { "apple", 3 } },
      { "preamble.csv", "header=true sep=, skip=1", 3, { "north", 10, 2.5 } },
      { "r_row_names.csv", "header=true row_names=true sep=,", 3, { 1, "1.62", "a" } },  -- NA
      { "short_rows.csv", "header=true ragged=true sep=,", 4, { 1, "ann", "hello", "x" } },
      { "tz_comments.tab", "comment=# header=false names=#codes|coordinates|TZ sep=\t", 3,
        { "AD", "+4230+00131", "Europe/Andorra" } },
      { "utf16_unicode_text.txt", "encoding=utf-16 header=true sep=\t", 3, { "Zo\195\171" } },
    }
    for _, case in ipairs(cases) do
      local file, expected, width, first = unpack(case)
      local options, w = csv.sniff(fixture(file))
      assert.are.equal(expected, found(options), file)
      assert.are.equal(width, w, file)
      local r = assert(csv.reader(fixture(file), options))
      local rows = all_rows(r)
      for i, v in ipairs(first) do assert.are.equal(v, rows[1][i], file) end
      if file == "decimal_comma.csv" then assert.are.equal(1.25, rows[3][3]) end  -- 1,25
    end
  end)

  it("tells rows of several widths, one-record files and rare separators apart from preambles", function()
    local tz = "# tzdb\n#\n#codes\tcoordinates\tTZ\t\tcomments\nAD\t+4230+00131\tEurope/Andorra\n"
      .. "AE\t+2518+05518\tAsia/Dubai\tCrozet\nAF\t+3431+06912\tAsia/Kabul\n"
      .. "AQ\t-6617+11031\tAntarctica/Casey\tCasey\nAT\t+4813+01620\tEurope/Vienna\n# end\n"
    local distro = "version,codename,series,created,release,eol,eol-lts\n"
      .. "1.1,Buzz,buzz,1993-08-16,1996-06-17,1997-06-05\n2.0,Hamm,hamm,1997-06-05,1998-07-24,2000-03-09\n"
      .. "3.0,Woody,woody,2000-08-15,2002-07-19,2006-06-30\n4.0,Etch,etch,2005-06-06,2007-04-08,2010-02-15\n"
      .. "7,Wheezy,wheezy,2011-02-06,2013-05-04,2016-04-26,2018-05-31\n"
      .. "8,Jessie,jessie,2013-05-04,2015-04-25,2018-06-17,2020-06-30\n13,Trixie,trixie,2023-06-10\n"
    local cases = {
      -- The first rows narrower than most, under a '#' header with a name more than fields.
      { tz, "comment=# header=false names=#codes|coordinates|TZ||comments ragged=true sep=\t", 5,
        { "AD", "+4230+00131", "Europe/Andorra" } },
      -- A header wider than most rows.
      { distro, "header=true ragged=true sep=,", 7, { 1.1, "Buzz", "buzz" } },
      -- R's header one short over rows of two.
      { '"x"\n"1",0.5\n"2",0.25\n"3",1.5\n', "header=true row_names=true sep=,", 3, { 1, 0.5 } },
      -- One record: what its quotes enclose tells the separator.
      { '"1"|"x, y"\n', "header=false sep=|", 1, { 1, "x, y" } },
      { '"1";"a ""b"", c"\n', "header=false sep=;", 1, { 1, 'a "b", c' } },
      { "a*b*c\n1*2*3\n4*5*6\n", "header=true sep=*", 2, { 1, 2, 3 } },
      { "a&b\n1&x\n2&y\n", "header=true sep=&", 2, { 1, "x" } },
      -- Integers beyond what numbers hold (beyond 64 bits, whatever the Lua).
      { "id,n\n123456789012345678901,a\n2,b\n", "big_integers=text header=true sep=,", 2,
        { "123456789012345678901", "a" } },
      -- Lines that end in CR alone.
      { 'a,b\r1,"x\ry"\r2,z\r', "eol=\r header=true sep=,", 2, { 1, "x\ry" } },
    }
    for _, case in ipairs(cases) do
      local text, expected, rows_wanted, first = unpack(case)
      local options = assert(csv.sniff(text, { string = true }))
      assert.are.equal(expected, found(options), text)
      options.string = true
      local rows = all_rows(assert(csv.reader(text, options)))
      assert.are.equal(rows_wanted, #rows, text)
      assert.are.same(first, { unpack(rows[1], 1, #first) }, text)
    end
  end)

  it("reads only its sample of a named file", function()
    local path = t.file_with("k;v\n" .. ("x;1\n"):rep(100000))
    local options, width = csv.sniff(path, { sample = 100 })
    assert.are.equal(";", options.sep)
    assert.are.equal(2, width)
    assert.are.equal(24, options.infer)  -- the sample's lines, less the header
    assert.is_nil(options.prefix)
  end)

  it("puts an io file back where it stood", function()
    local f = assert(io.open(t.file_with("title\nk|v\na|1\nb|2\n"), "rb"))
    assert.are.equal("title", f:read("*l"))
    local options = csv.sniff(f)
    assert.are.equal("header=true sep=|", found(options))
    assert.is_nil(options.prefix)
    local r, header = csv.reader(f, options)
    assert.are.same({ "k", "v" }, { header[1], header[2] })
    assert.are.same({ { "a", 1 }, { "b", 2 } }, all_rows(r))
    f:close()
  end)

  it("hands over what it read of a pipe, and the reader reads it first", function()
    local text = "id,name\n" .. ("7,\"a, b\"\n"):rep(50)
    local cases = {
      { "printf '%s'", text, {} },
      { "printf '%s'", text, { sample = 13 } },  -- the sample ends inside a line
      { "printf '%s' | iconv -f utf-8 -t utf-16le", text, { sample = 31 } },
    }
    for _, case in ipairs(cases) do
      local command, data, options = unpack(case)
      local p = assert(io.popen(command:format(data)))
      local found_options = assert(csv.sniff(p, options))
      assert.is_string(found_options.prefix)
      assert.is_nil(found_options.ended)
      local r, header = csv.reader(p, found_options)
      assert.are.same({ "id", "name" }, { header[1], header[2] }, command)
      local rows = all_rows(r)
      assert.are.equal(50, #rows, command)
      assert.are.same({ 7, "a, b" }, rows[50])
      p:close()
    end
  end)

  it("hands over what it read of a name that is no regular file (/dev/fd/N)", function()
    local lines = { "id,name" }
    for i = 1, 20000 do lines[#lines + 1] = i .. ",name" .. i end
    local big = t.file_with(table.concat(lines, "\n") .. "\n")
    local script = [[
      local csv = require "csv"
      local options = assert(csv.sniff(arg[1]))
      local r, header = csv.reader(arg[1], options)
      local n, last = 0
      for row in r:rows() do n, last = n + 1, row[1] end
      io.write(header[1], " ", n, " ", last, " ", tostring(options.ended))
    ]]
    if io.open("/dev/fd/0") == nil then return pending("no /dev/fd here") end
    for _, case in ipairs {
      { "cat " .. big, "id 20000 20000 nil" },          -- more than the sample
      { "printf 'a,b\\n1,2\\n'", "a 1 1 true" },   -- all of it in the sample
    } do
      local out, err = t.run(script, "", nil, nil, "<(" .. case[1] .. ")")
      assert.are.equal(case[2], out, err)
    end
  end)

  it("tells a reading that keeps empty fields apart from numbers", function()
    local text = "date,close\n2024-01-02,10.5\n2024-01-03,\n2024-01-04,11\n"
    local options = assert(csv.sniff(text, { string = true }))
    options.string = true
    local rows = all_rows(csv.reader(text, options))
    assert.are.same({ { "2024-01-02", 10.5 }, { "2024-01-03", false }, { "2024-01-04", 11 } }, rows)
  end)

  it("hands over a source's chunks, and says when the source has ended", function()
    local function source_of(chunks)
      local i, calls_after_end = 0, 0
      return function()
        i = i + 1
        if i > #chunks + 1 then calls_after_end = calls_after_end + 1 end
        return chunks[i]
      end, function() return calls_after_end end
    end
    local short, after_end = source_of({ "a\tb\n1\t", "2\n3\t4\n" })
    local options = csv.sniff(short)
    assert.are.equal("a\tb\n1\t2\n3\t4\n", options.prefix)
    assert.is_true(options.ended)
    local r = csv.reader(short, options)
    assert.are.same({ { 1, 2 }, { 3, 4 } }, all_rows(r))
    assert.are.equal(0, after_end())

    local long = source_of({ "a;b\n", "1;2\n", "3;4\n", "5;6\n" })
    options = csv.sniff(long, { sample = 6 })
    assert.are.equal("a;b\n1;2\n", options.prefix)
    assert.is_nil(options.ended)
    assert.are.same({ { 1, 2 }, { 3, 4 }, { 5, 6 } }, all_rows(csv.reader(long, options)))
  end)

  it("sniffs text", function()
    local text = "x|y\n1|2\n3|4\n"
    local options, width = csv.sniff(text, { string = true })
    assert.are.equal("header=true sep=|", found(options))
    assert.are.equal(2, width)
    options.string = true
    assert.are.same({ { 1, 2 }, { 3, 4 } }, all_rows(csv.reader(text, options)))
  end)

  it("gives nil and a message for what is no CSV, and raises for wrong arguments", function()
    local gz = t.file_with("\31\139\8\0\0\0\0\0\0\3\1\2\0\0\255\255")
    local cases = {
      { { "", { string = true } }, { nil, "empty file" } },
      { { t.file_with("\n\r\n  \n") }, { nil, "empty file" } },
      { { gz }, { nil, "binary data" } },
      { { "no/such/file" },
        { nil, "cannot open file", "no/such/file: No such file or directory" } },
      { { function() return {} end }, { nil, "read error: source returned a table" } },
      { { function() return nil, "gone" end }, { nil, "read error: gone" } },
    }
    for _, case in ipairs(cases) do
      assert.are.same(case[2], { csv.sniff(unpack(case[1])) })
    end
    t.expect_errors({
      { function() csv.sniff("x", { sample = 0 }) end,
        "bad argument #2 to 'sniff' (option 'sample' must be a whole number of bytes, 1 or more)" },
      { function() csv.sniff("x", { sep = "," }) end,
        "bad argument #2 to 'sniff' (unknown option 'sep')" },
      { function() csv.sniff({}) end,
        "bad argument #1 to 'sniff' (string, file or function expected, got table)" },
      { function() csv.sniff(function() error("source broke", 0) end) end, "source broke" },
      { function() csv.reader("a\n", { string = true, prefix = 1 }) end,
        "bad argument #2 to 'reader' (option 'prefix' must be a string)" },
    })
  end)
end)

describe("the reader's prefix", function()
  it("is read before the input, on every route", function()
    local rest = "3\n4,5\n"  -- the end of the prefix's last line, and a line
    local path = t.file_with(rest)
    local f = assert(io.open(path, "rb"))
    local routes = {
      { rest, { string = true } },
      { path, {} },
      { f, {} },
      { function() local chunk = rest; rest = nil; return chunk end, {} },
    }
    for _, route in ipairs(routes) do
      local input, options = unpack(route)
      options.prefix = "a,b\n1,"
      local r, header = csv.reader(input, options)
      assert.are.same({ "a", "b" }, { header[1], header[2] })
      assert.are.same({ { 1, 3 }, { 4, 5 } }, all_rows(r))
    end
    f:close()
  end)
end)
