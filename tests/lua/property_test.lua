-- Seeded random rows: whatever is written reads back exactly, from this module's writer and
-- from an independent one.
local csv = require "csv"
local t = csv_test

-- A small deterministic generator, the same on every interpreter.
local function generator(seed)
  local state = seed
  return function(n)
    state = (state * 1103515245 + 12345) % 2147483648
    return math.floor(state / 65536) % n
  end
end

local PIECES = { ",", ";", "\t", "|", '"', '""', "\r", "\n", "\r\n", " ", "", "a", "xyz", "0",
                 "12", "-1.5", "\0", "é", "日本", "\239\187\191", "\255" }

local function random_field(rand)
  local parts = {}
  for i = 1, rand(6) do parts[i] = PIECES[rand(#PIECES) + 1] end
  if rand(8) == 0 then parts[#parts + 1] = string.char(rand(256)) end
  return table.concat(parts)
end

local function random_rows(rand, count, width)
  local rows = {}
  for i = 1, count do
    local row = {}
    for j = 1, width do row[j] = random_field(rand) end
    rows[i] = row
  end
  return rows
end

describe("round trips", function()
  it("convert then parse", function()
    local rand = generator(1)
    for _ = 1, 3000 do
      local row = random_rows(rand, 1, 1 + rand(8))[1]
      assert.are.same(row, csv.parse(csv.convert(row)))
    end
  end)

  it("write then read, for several separators", function()
    local rand = generator(2)
    for _, sep in ipairs({ ",", ";", "\t", "|", " ", "\0" }) do
      for _ = 1, 20 do
        local rows = random_rows(rand, 50, 1 + rand(6))
        local path = t.tmpname()
        local w = csv.writer(path, sep)
        for _, row in ipairs(rows) do assert.is_true(w:write(row)) end
        assert.is_true(w:close())
        local r, got = csv.reader(path, false, false, sep), {}
        for row in r:rows() do got[#got + 1] = row:copy() end
        assert.are.same(rows, got)
        os.remove(path)
      end
    end
  end)

  it("reads what Python's csv module writes", function()
    local data, expected = t.tmpname(), t.tmpname()
    -- Python writes the rows and, beside them, the same rows as a Lua chunk of byte escapes.
    local script = t.file_with([[
import csv, random, sys
rng = random.Random(3)
pieces = [",", '"', "\r", "\n", "\r\n", " ", "", "a", "xyz", "12", "\x00", "é", "\ufeff"]
def field():
    return "".join(rng.choice(pieces) for _ in range(rng.randint(0, 5)))
def lua(s):
    return '"' + "".join("\\%d" % b for b in s.encode("utf-8")) + '"'
with open(sys.argv[1], "w", newline="", encoding="utf-8") as f, open(sys.argv[2], "w") as e:
    plain = csv.writer(f, lineterminator="\n")
    quote_all = csv.writer(f, lineterminator="\n", quoting=csv.QUOTE_ALL)
    e.write("return {\n")
    for _ in range(2000):
        row = [field() for _ in range(5)]
        # Python leaves a lone CR unquoted with this line terminator; QUOTE_ALL avoids it.
        (quote_all if any("\r" in x for x in row) else plain).writerow(row)
        e.write("{" + ",".join(lua(x) for x in row) + "},\n")
    e.write("}\n")
]])
    local status = os.execute(("python3 %s %s %s"):format(script, data, expected))
    assert.is_true(status == 0 or status == true)
    local want = assert(loadfile(expected))()
    local r, got = csv.reader(data, false, false), {}
    while true do
      local row, err = r:read()
      if not row then assert.is_nil(err) break end
      got[#got + 1] = row
    end
    -- The file may start with a byte-order mark, which the reader drops.
    if t.read_file(data):sub(1, 3) == "\239\187\191" then want[1][1] = want[1][1]:sub(4) end
    assert.are.same(want, got)
    os.remove(script); os.remove(data); os.remove(expected)
  end)
end)
