-- How often csv.sniff is right on files that other programs ship, against truth.txt: the
-- separator, the header (with the lines before it) and whether the reader then reads the file.
--   lua5.1 bench/sniff/accuracy.lua CORPUS_DIR [TRUTH] [-v]
-- CORPUS_DIR is what bench/sniff/fetch.sh made. Each line of truth.txt is a file's set (tuned:
-- looked at while the rules were made; held: only after), its path in CORPUS_DIR, its separator
-- (comma, semicolon, tab, space, pipe, none: one column; binary or empty: no CSV at all, to be
-- refused), whether its first row is a header (yes, no, ?: cannot be told) and the lines before
-- that row.
local csv = require "csv"

local root = arg[1]
assert(root, "usage: accuracy.lua CORPUS_DIR [TRUTH] [-v]")
local here = arg[0]:match("^(.*)/[^/]*$") or "."
local truth, verbose = here .. "/truth.txt", false
for i = 2, #arg do
    if arg[i] == "-v" then verbose = true else truth = arg[i] end
end
local seps = {comma = ",", semicolon = ";", tab = "\t", space = " ", pipe = "|"}

local function sep_right(truth, options, width)
    if truth == "none" then return options.sep == nil or width == 1 end
    return options.sep == seps[truth] or (truth == "comma" and options.sep == nil)
end

-- Whether the reader with these options starts at the right row: the header told as it is, and
-- the lines before it skipped or passed over as comments.
local function header_right(path, truth, skip, options)
    if (options.header ~= false) ~= (truth == "yes") then return false end
    if (options.skip or 0) == skip then return true end
    if options.comment == nil or (options.skip or 0) ~= 0 then return false end
    local n = 0
    for line in io.lines(path) do
        if n == skip then break end
        if line:sub(1, 1) ~= options.comment then return false end
        n = n + 1
    end
    return true
end

local function reads(path, options)
    local r, err = csv.reader(path, options)
    if not r then return false, err end
    local ok, e = pcall(function() for _ in r:rows() do end end)
    r:close()
    return ok, e
end

local refusals = {binary = "binary data", empty = "empty file"}

local function new_counts()
    return {files = 0, missing = 0, sep = 0, header = 0, headers = 0, read = 0, refused = 0,
            refusals = 0, kinds = {}, decimals = 0, decimal = 0}
end
local sets, order = {}, {}

for line in io.lines(truth) do
    local set, rel, sep, header, skip = line:match("^(%S+) (%S+) (%S+) (%S+) (%d+)$")
    if set then
        if not sets[set] then sets[set], order[#order + 1] = new_counts(), set end
        local counts = sets[set]
        local path = root .. "/" .. rel
        local f = io.open(path, "rb")
        if f then f:close() end
        if not f then
            counts.missing = counts.missing + 1
            if verbose then print("missing", rel) end
        elseif refusals[sep] then
            counts.refusals = counts.refusals + 1
            local options, err = csv.sniff(path)
            if options == nil and err == refusals[sep] then counts.refused = counts.refused + 1
            elseif verbose then print("not refused as " .. sep, rel) end
        else
            counts.files = counts.files + 1
            counts.kinds[sep] = (counts.kinds[sep] or 0) + 1
            local options, width = csv.sniff(path)
            if not options then
                if verbose then print("refused", rel, width) end
            else
                local s = sep_right(sep, options, width)
                if s then counts.sep = counts.sep + 1 end
                local h = true
                if header ~= "?" then
                    counts.headers = counts.headers + 1
                    h = header_right(path, header, tonumber(skip), options)
                    if h then counts.header = counts.header + 1 end
                end
                -- Decimal commas, where a ';' file's sample has one.
                if sep == "semicolon" then
                    local f = assert(io.open(path, "rb"))
                    local sample = f:read(65536)
                    f:close()
                    if sample:match("[;\n]%-?%d+,%d+[;\r\n]") then
                        counts.decimals = counts.decimals + 1
                        if options.decimal == "," then counts.decimal = counts.decimal + 1 end
                    end
                end
                local ok, err = reads(path, options)
                if ok then counts.read = counts.read + 1 end
                if verbose and not (s and h and ok) then
                    local told = {}
                    for k, v in pairs(options) do
                        if k ~= "prefix" then
                            told[#told + 1] = k .. "=" .. string.format("%q", tostring(v))
                        end
                    end
                    table.sort(told)
                    print(rel, sep, header, skip, "->", table.concat(told, " "), width,
                          ok and "" or ("reader: " .. tostring(err)))
                end
            end
        end
    end
end

local function share(n, d)
    return string.format("%d/%d (%.1f%%)", n, d, d > 0 and 100 * n / d or 0)
end
for _, set in ipairs(order) do
    local counts = sets[set]
    local kinds = {}
    for k, n in pairs(counts.kinds) do kinds[#kinds + 1] = k .. " " .. n end
    table.sort(kinds)
    print(set .. ": " .. counts.files .. " files (" .. table.concat(kinds, ", ") .. ")" ..
          (counts.missing > 0 and (", " .. counts.missing .. " missing") or ""))
    print("  separator right: " .. share(counts.sep, counts.files))
    print("  header right:    " .. share(counts.header, counts.headers))
    print("  read whole:      " .. share(counts.read, counts.files))
    if counts.refusals > 0 then
        print("  refused:         " .. share(counts.refused, counts.refusals) .. " (binary, empty)")
    end
    if counts.decimals > 0 then
        print("  decimal comma:   " .. share(counts.decimal, counts.decimals))
    end
end
