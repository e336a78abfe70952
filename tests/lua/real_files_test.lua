-- Files as other programs write them: what the defaults lose, and the options that read them whole.
local csv = require "csv"
local t = csv_test

local function fixture(name) return "tests/fixtures/" .. name end

describe("files made by other programs", function()
  local cases = {
    { -- R's write.table: the header is one short of its rows (row names first), NA for missing.
      file = "r_row_names.csv",
      defaults = { { nil, "line 1: wrong number of columns 3, expecting 2" },
                   { nil, "line 2: wrong number of columns 3, expecting 2" },
                   { nil, "line 3: wrong number of columns 3, expecting 2" } },
      options = { row_names = true, na = { "NA" }, missing = false },
      header = { "", "height", "group" },
      rows = { { 1, 1.62, "a" }, { 2, false, "b" }, { 3, 1.75, "a" } },
    },
    { -- The same, two of its columns, in another order.
      file = "r_row_names.csv",
      defaults = { { nil, "line 1: wrong number of columns 3, expecting 2" },
                   { nil, "line 2: wrong number of columns 3, expecting 2" },
                   { nil, "line 3: wrong number of columns 3, expecting 2" } },
      options = { row_names = true, columns = { "group", 2 }, na = { "NA" }, missing = false },
      header = { "group", "height" },
      rows = { { "a", 1.62 }, { "b", false }, { "a", 1.75 } },
    },
    { -- A line before the header.
      file = "preamble.csv",
      defaults = { { nil, "line 1: wrong number of columns 3, expecting 2" },
                   { nil, "line 2: wrong number of columns 3, expecting 2" },
                   { nil, "line 3: wrong number of columns 3, expecting 2" } },
      options = { skip = 1 },
      header = { "region", "units", "price" },
      rows = { { "north", 10, 2.5 }, { "south", 7, 3 } },
    },
    { -- Trailing empty fields left out.
      file = "short_rows.csv",
      defaults = { { 1, "ann", "hello", "x" }, { nil, "line 2: wrong number of columns 2, expecting 4" },
                   { 3, "cy", "", "" } },
      options = { ragged = true },
      header = { "id", "name", "note", "extra" },
      rows = { { 1, "ann", "hello", "x" }, { 2, "bob" }, { 3, "cy", "", "" } },
    },
    { -- NA in a numeric column, in its first row too.
      file = "na_numeric.csv",
      defaults = { { 1, "NA", 70.5 }, { nil, "line 2: conversion failed on field 3" }, { 3, "", 64 } },
      options = { na = { "NA", "" }, missing = false },
      header = { "id", "score", "weight" },
      rows = { { 1, false, 70.5 }, { 2, 88, false }, { 3, false, 64 } },
    },
    { -- A tzdata table: tab-separated, comment lines before, between and after the rows, no header.
      file = "tz_comments.tab",
      defaults = { { "#codes\tcoordinates\tTZ" }, { "AD\t+4230+00131\tEurope/Andorra" },
                   { "# Gulf states" }, { nil, "line 4: wrong number of columns 2, expecting 1" },
                   { "AF\t+3431+06912\tAsia/Kabul" }, { "#end" } },
      options = { sep = "\t", comment = "#", header = false, names = { "code", "coordinates", "TZ" } },
      names = { "code", "coordinates", "TZ" },
      rows = { { "AD", "+4230+00131", "Europe/Andorra" }, { "AE,OM", "+2518+05518", "Asia/Dubai" },
               { "AF", "+3431+06912", "Asia/Kabul" } },
    },
    { -- A spreadsheet export: ';'-separated, decimal commas, dates with dots, CR LF.
      file = "decimal_comma.csv",
      defaults = { { nil, "line 1: wrong number of columns 2, expecting 1" },
                   { nil, "line 2: wrong number of columns 2, expecting 1" },
                   { nil, "line 3: wrong number of columns 2, expecting 1" } },
      options = { sep = ";", decimal = "," },
      header = { "Datum", "Betrag", "Menge" },
      rows = { { "02.01.2024", 1234.56, 3 }, { "03.01.2024", -0.5, 12 }, { "04.01.2024", 7, 1.25 } },
    },
    { -- A database dump: quotes and separators escaped with a backslash.
      file = "backslash_dump.csv",
      defaults = { { 1, 'say \\hi\\""' }, { 2, "C:\\\\temp" },
                   { nil, "line 3: wrong number of columns 3, expecting 2" } },
      options = { escape = "\\" },
      header = { "id", "comment" },
      rows = { { 1, 'say "hi"' }, { 2, "C:\\temp" }, { 3, "plain, with comma" } },
    },
    { -- Fields padded with spaces, around the quotes too.
      file = "padded.csv",
      defaults = { { "  apple ", 3 }, { nil, "line 2: wrong number of columns 3, expecting 2" } },
      options = { trim = true },
      header = { "name", "qty" },
      rows = { { "apple", 3 }, { "pear, ripe", 4 } },
    },
    { -- A Latin-1 spreadsheet export: the defaults keep its bytes, which are not UTF-8.
      file = "latin1_export.csv",
      defaults = { { "K\246ln;Domstra\223e;1084831" }, { "M\252nchen;Maximilianstra\223e;1512491" } },
      options = { sep = ";", encoding = "latin-1" },
      header = { "Stadt", "Straße", "Einwohner" },
      rows = { { "Köln", "Domstraße", 1084831 }, { "München", "Maximilianstraße", 1512491 } },
    },
    { -- A "Unicode text" export: UTF-16 with a byte-order mark, tab-separated, CR LF.
      file = "utf16_unicode_text.txt",
      options = { sep = "\t", encoding = "utf-16" },
      header = { "name", "city", "score" },
      rows = { { "Zoë", "São Paulo", 9.5 }, { "李", "東京", 7 }, { "😀 emoji", "Nice", 8 } },
    },
  }

  it("lose rows with the defaults", function()
    for _, case in ipairs(cases) do
      local r = csv.reader(fixture(case.file), { warn = false })
      if case.defaults then assert.are.same(case.defaults, t.read_all(r), case.file) end
    end
    -- UTF-16 read as bytes: a mark and zero bytes in every field.
    local r, header = csv.reader(fixture("utf16_unicode_text.txt"), { sep = "\t", warn = false })
    assert.are.equal("\255\254n\0a\0m\0e\0", header[1])
    assert.are.equal("\0Z\0o\0", r:read()[1]:sub(1, 5))
  end)

  it("read whole with the right options, through read, rows and records, with the thread too", function()
    local min_size = csv.thread_min_size
    csv.thread_min_size = 0
    for _, case in ipairs(cases) do
      for _, threads in ipairs { false, true } do
        local options = { threads = threads }
        for k, v in pairs(case.options) do options[k] = v end
        local what = case.file .. (threads and " (thread)" or "")
        local r, header = csv.reader(fixture(case.file), options)
        if case.header then assert.are.same(case.header, header:copy(), what) end
        assert.are.same(case.rows, t.read_all(r), what)
        assert.are.same(case.rows, t.iterate_all(csv.reader(fixture(case.file), options)), what)
        local i, names = 0, case.names or case.header
        for record in csv.reader(fixture(case.file), options):records() do
          i = i + 1
          local want = {}
          for k, v in ipairs(case.rows[i]) do want[names[k] or k] = v end
          assert.are.same(want, record, what)
        end
        assert.are.equal(#case.rows, i, what)
      end
    end
    csv.thread_min_size = min_size
  end)
end)
