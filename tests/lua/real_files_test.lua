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
      options = { ragged = true, na = { "NA" }, missing = false },
      header = { "height", "group" },
      rows = { { 1, 1.62, "a" }, { 2, false, "b" }, { 3, 1.75, "a" } },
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
  }

  it("lose rows with the defaults", function()
    for _, case in ipairs(cases) do
      local r = csv.reader(fixture(case.file), { warn = false })
      assert.are.same(case.defaults, t.read_all(r), case.file)
    end
  end)

  it("read whole with the right options, through read, rows and records alike", function()
    for _, case in ipairs(cases) do
      local r, header = csv.reader(fixture(case.file), case.options)
      assert.are.same(case.header, header:copy(), case.file)
      assert.are.same(case.rows, t.read_all(r), case.file)
      assert.are.same(case.rows, t.iterate_all(csv.reader(fixture(case.file), case.options)))
      local i = 0
      for record in csv.reader(fixture(case.file), case.options):records() do
        i = i + 1
        local want = {}
        for k, v in ipairs(case.rows[i]) do want[case.header[k] or k] = v end
        assert.are.same(want, record, case.file)
      end
      assert.are.equal(#case.rows, i)
    end
  end)
end)
