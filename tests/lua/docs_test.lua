-- The README's Lua examples and the scripts in examples/ run as they stand.
local t = csv_test

local readme = t.read_file("README.md")

-- In a fresh folder holding the README's data.csv, runs `script`; returns stdout, stderr, ok.
local function run_in_folder(script)
  local dir = os.tmpname()
  os.remove(dir)
  os.execute("mkdir " .. dir)
  local data = assert(readme:match("```text\n(id,val,price\n.-)```"), "data.csv in the README")
  t.write_file(dir .. "/data.csv", data)
  local out, err, ok = t.run(script, nil, dir)
  os.execute("rm -rf " .. dir)
  return out, err, ok
end

describe("the README", function()
  local n = 0
  for block in readme:gmatch("```lua\n(.-)```") do
    n = n + 1
    local first = block:match("[^\n]*\n[^\n]*")
    it("example " .. n .. ": " .. first:gsub("\n", " "), function()
      local _, err, ok = run_in_folder(block)
      assert.is_true(ok, err)
    end)
  end
end)

describe("examples/colstats.lua", function()
  local script = t.read_file("examples/colstats.lua")
  local want = {
    "6 rows, 6 columns",
    "population   number       6  min 97759  max 792492  mean 409197",
    "note         text         4  4 distinct",
  }
  it("summarises a file and standard input alike", function()
    for _, redirects in ipairs({ "", "< examples/sample.csv" }) do
      local path = redirects == "" and "examples/sample.csv" or nil
      local out, err, ok = t.run(("arg = { %s }\n"):format(path and ("%q"):format(path) or "")
        .. script, redirects)
      assert.is_true(ok, err)
      for _, line in ipairs(want) do
        assert.is_truthy(out:find(line, 1, true), line .. " in\n" .. out)
      end
    end
  end)

  it("counts bad rows and shows the first reasons instead of stopping", function()
    local out, _, ok = t.run("arg = {}\n" .. script, "< " .. t.file_with("a,b\n1,x\n2\ny,z\n3,\n"))
    assert.is_true(ok)
    assert.is_truthy(out:find("2 rows, 2 columns", 1, true), out)
    assert.is_truthy(out:find("2 bad rows\n  line 2: wrong number of columns 1, expecting 2\n"
      .. "  line 3: conversion failed on field 1\n", 1, true), out)
  end)
end)
