-- Rows built by compiled code under LuaJIT. The C side reads each row into prepared values (its
-- fields split, unescaped and converted, its row rules applied), and the code here makes the
-- table from them through the FFI, so that the compiler sees every store: a Lua C API call per
-- field is a call it cannot see into. Loaded by luaopen_csv with the module table, the reader's
-- methods and the C side's entry points (rows_with and records_with make the C methods rows and
-- records that check their reader, then hand it to a step maker here). Under PUC Lua, with the
-- JIT off or without the FFI it leaves the C methods in place, and with CSV_FFI=0 (or "off") in
-- the environment it starts with them.
local csv, methods, prepare, give_back, give_back_in_place_address, rows_with, records_with,
      next_row_in_place_address, slot_lease, layout = ...

if type(jit) ~= "table" or not jit.status() then return end
local setting = os.getenv("CSV_FFI")
local found, ffi = pcall(require, "ffi")
if not found then return end
local has_new_table, new_table = pcall(require, "table.new")
if not has_new_table then new_table = function() return {} end end

local band, cast, ffi_string, tonumber = bit.band, ffi.cast, ffi.string, tonumber

-- prepared_value and prepared_view, as the C side lays them out. (Declared as pointer types
-- straight away: compiled rows built on pointers made from struct types run a half slower on
-- long texts.)
local value_pointer = ffi.typeof [[
const struct {
    union { size_t begin; double number; int64_t integer; };
    size_t len_and_kind;
} *]]
local view_pointer = ffi.typeof([[
struct {
    $ values;
    const char *text;
    uint64_t *shared_row_version;
    void *block, *handle;
    size_t count;
    const uint32_t *order;
    size_t numbers, texts;
} *]], value_pointer)

-- A value's kind, in the three low bits of len_and_kind.
local TEXT, NUMBER, INTEGER, MISSING = 0, 1, 2, 3

-- The layout the C side has, by its compiler (`layout`: sizes, offsets and kinds by name), against
-- the one declared here: a difference is a fault of the build, which luaopen_csv raises. The
-- structs' types are those of what the pointers point at.
local room = ffi.new("char[?]", 256)
local declared = { value = ffi.typeof(cast(value_pointer, room)[0]),
                   view = ffi.typeof(cast(view_pointer, room)[0]) }
local kinds = { text = TEXT, number = NUMBER, integer = INTEGER, missing = MISSING }
for name, want in pairs(layout) do
  local struct, member = name:match("^(%a+)%.(.+)$")
  local got
  if struct == "kind" then got = kinds[member]
  elseif member == "size" then got = ffi.sizeof(declared[struct])
  else got = ffi.offsetof(declared[struct], member) end
  if got ~= want then
    return ("csv: jit_rows.lua has %s as %s, the C side as %d"):format(name, tostring(got), want)
  end
end
local handle_pointer = ffi.typeof("void *")
local give_back_in_place = cast("int (*)(void *)", give_back_in_place_address)
local next_row_in_place = cast("double (*)(void *, size_t)", next_row_in_place_address)

-- How prepare delivers.
local READ, ROWS, RECORDS = 0, 1, 2

-- The value at index i of a prepared row.
local function value(view, i, missing)
    local v = view.values[i]
    local len_and_kind = tonumber(v.len_and_kind)
    local kind = band(len_and_kind, 7)
    if kind == NUMBER then return v.number end
    if kind == TEXT then return ffi_string(view.text + v.begin, (len_and_kind - kind) * 0.125) end
    if kind == MISSING then return missing end
    if kind == INTEGER then return tonumber(v.integer) end
    return nil  -- absent: a chosen column past the end of a short row
end

-- Rows of up to 16 values are stored by straight code, no loop: a loop of a few turns, hot
-- before the loop around it, starts traces that end inside it ("leaving loop in root trace")
-- and, after a few, is left to the interpreter for good.
local function store_few(t, n, view, missing)
    if n > 0 then t[1] = value(view, 0, missing) end
    if n > 1 then t[2] = value(view, 1, missing) end
    if n > 2 then t[3] = value(view, 2, missing) end
    if n > 3 then t[4] = value(view, 3, missing) end
    if n > 4 then t[5] = value(view, 4, missing) end
    if n > 5 then t[6] = value(view, 5, missing) end
    if n > 6 then t[7] = value(view, 6, missing) end
    if n > 7 then t[8] = value(view, 7, missing) end
    if n > 8 then t[9] = value(view, 8, missing) end
    if n > 9 then t[10] = value(view, 9, missing) end
    if n > 10 then t[11] = value(view, 10, missing) end
    if n > 11 then t[12] = value(view, 11, missing) end
    if n > 12 then t[13] = value(view, 12, missing) end
    if n > 13 then t[14] = value(view, 13, missing) end
    if n > 14 then t[15] = value(view, 14, missing) end
    if n > 15 then t[16] = value(view, 15, missing) end
end

-- A loop is long enough that its traces close when it turns at least this often.
local LONG = 16

-- Stores the n values at 1..n of t. In a wide row of numbers and texts only, their positions are
-- grouped (view.order: the numbers' first, the texts' last), and each group long enough is
-- stored in a loop of its own, so that the loop does not branch on the kind: a branch taken now
-- one way, now the other, sends compiled code back to the start of its loop each time.
-- (Pointers are read from the view where they are used: a pointer held in a local is boxed, a
-- new object, where compiled code goes from one loop to the next.)
local function store(t, n, view, missing)
    if n <= LONG then return store_few(t, n, view, missing) end
    local numbers, texts = tonumber(view.numbers), tonumber(view.texts)
    if view.order == nil or (numbers ~= 0 and numbers < LONG) or (texts ~= 0 and texts < LONG) then
        for i = 0, n - 1 do t[i + 1] = value(view, i, missing) end
        return
    end
    for k = 0, numbers - 1 do
        local i = view.order[k]
        t[i + 1] = view.values[i].number
    end
    for k = n - texts, n - 1 do
        local i = view.order[k]
        local v = view.values[i]
        t[i + 1] = ffi_string(view.text + v.begin, tonumber(v.len_and_kind) / 8)
    end
end

-- The key of value i: the header's name, or past the names its position.
local function key(i, named, names)
    if i < named then return names[i + 1] end
    return i + 1
end

-- Stores a value under its key; an absent one (a chosen column past a short row's end) leaves the
-- key to a field of the same name that is there.
local function set(t, k, v)
    if v ~= nil then t[k] = v end
end

-- Stores the n values under their keys, in order (a name may be there twice: the last field
-- wins), straight for a short row as store does.
local function store_keyed(t, n, view, missing, names)
    local named = names ~= nil and #names or 0
    if n > LONG then
        for i = 0, n - 1 do set(t, key(i, named, names), value(view, i, missing)) end
        return
    end
    if n > 0 then set(t, key(0, named, names), value(view, 0, missing)) end
    if n > 1 then set(t, key(1, named, names), value(view, 1, missing)) end
    if n > 2 then set(t, key(2, named, names), value(view, 2, missing)) end
    if n > 3 then set(t, key(3, named, names), value(view, 3, missing)) end
    if n > 4 then set(t, key(4, named, names), value(view, 4, missing)) end
    if n > 5 then set(t, key(5, named, names), value(view, 5, missing)) end
    if n > 6 then set(t, key(6, named, names), value(view, 6, missing)) end
    if n > 7 then set(t, key(7, named, names), value(view, 7, missing)) end
    if n > 8 then set(t, key(8, named, names), value(view, 8, missing)) end
    if n > 9 then set(t, key(9, named, names), value(view, 9, missing)) end
    if n > 10 then set(t, key(10, named, names), value(view, 10, missing)) end
    if n > 11 then set(t, key(11, named, names), value(view, 11, missing)) end
    if n > 12 then set(t, key(12, named, names), value(view, 12, missing)) end
    if n > 13 then set(t, key(13, named, names), value(view, 13, missing)) end
    if n > 14 then set(t, key(14, named, names), value(view, 14, missing)) end
    if n > 15 then set(t, key(15, named, names), value(view, 15, missing)) end
end

-- The view at an address, made once: a pointer made anew for each row would be garbage.
-- A block's view keeps its address, and few blocks are alive at once; the addresses of blocks
-- gone are forgotten now and then.
local views, view_count = {}, 0
local function view_at(address)
    local view = views[address]
    if view == nil then
        if view_count >= 64 then views, view_count = {}, 0 end
        view = cast(view_pointer, address)
        views[address], view_count = view, view_count + 1
    end
    return view
end

-- Each reader's state here: `missing`, its missing value; `row`, the shared table of rows() and
-- `ragged`, or `names`, the header's names of records(); `handle`, the handle as a pointer; and
-- `lease`, the lease of the handle's slot as last seen, when the handle's count of slot changes
-- was `changes`. A row read in place is in the block that the slot's lease holds: keeping that
-- lease here keeps any other call from taking the block while the table is built, and a row is
-- only read in place while the count is still `changes`.
local function new_state(self)
    return { handle = cast(handle_pointer, self), lease = false, changes = -1 }
end

-- Ends the lease of the block that held the row: in place when it is the handle's usual block,
-- else through the C side, which may make it the slot's block: the state learns the slot again.
local function release(self, state, lease, view, address)
    if give_back_in_place(view) == 0 then
        give_back(self, lease, address)
        state.lease, state.changes = slot_lease(self)
    end
end

-- The next row: the reader's state (made on first use), the number of values, their view and its
-- address, and the lease that holds them. It is read in place where it can be, else by prepare,
-- after which the state learns the missing value, what `how` needs (the shared table of rows()
-- and whether rows differ in width, the header's names of records()) and the slot's lease, which
-- the row's release may still change. Without a row: nil, then what the method returns instead
-- (nothing at the end, nil and a bad row's message from read, or the C method's results).
local function next_row(self, state, how)
    if state ~= nil then
        local address = next_row_in_place(state.handle, state.changes)
        if address ~= 0 then
            local view = view_at(address)
            return state, tonumber(view.count), view, address, state.lease
        end
    end
    local n, address, lease, missing, extra, ragged = prepare(self, how)
    if n == nil then return nil, nil, address end  -- the end, or a bad row's message
    if n == false then return nil, address, lease end  -- the C method's results
    state = state or new_state(self)
    state.missing, state.lease, state.changes = missing, slot_lease(self)
    if how == ROWS then
        state.row, state.ragged = extra, ragged
    elseif how == RECORDS then
        state.names = extra
    end
    return state, n, view_at(address), address, lease
end

local c_read, c_rows, c_records = methods.read, methods.rows, methods.records
local read_states = setmetatable({}, { __mode = "k" })

-- read(h). Anything but a reader goes to the C method, by a tail call, so that its argument error
-- names the caller's line, as the C method's does.
local function read(...)
    local self = ...
    if getmetatable(self) ~= methods then return c_read(...) end
    local state, n, view, address, lease = next_row(self, read_states[self], READ)
    if state == nil then
        if view ~= nil then return n, view end  -- nil and a message
        if n ~= nil then return n end
        return
    end
    read_states[self] = state
    local t = new_table(n, 0)
    store(t, n, view, state.missing)
    release(self, state, lease, view, address)
    return t
end

-- The step of rows(h), made by the C method once it has checked h.
local function rows_step(self)
    local state
    return function()
        local got, n, view, address, lease = next_row(self, state, ROWS)
        if got == nil then
            if n == nil then return end  -- nothing at the end, as the C step returns
            return n
        end
        state = got
        local row = state.row
        -- Lua code run while the table is filled (a finaliser) may step this reader too and
        -- refill it: then this row is stored again, whole.
        local fill
        repeat
            fill = tonumber(view.shared_row_version[0]) + 1  -- a number: a uint64_t is boxed
            view.shared_row_version[0] = fill
            store(row, n, view, state.missing)
        until tonumber(view.shared_row_version[0]) == fill
        if state.ragged then
            for k = #row, n + 1, -1 do row[k] = nil end
        end
        release(self, state, lease, view, address)
        return row
    end
end

-- The step of records(h).
local function records_step(self)
    local state
    return function()
        local got, n, view, address, lease = next_row(self, state, RECORDS)
        if got == nil then
            if n == nil then return end
            return n
        end
        state = got
        local t = new_table(0, n)
        store_keyed(t, n, view, state.missing, state.names)
        release(self, state, lease, view, address)
        return t
    end
end

-- csv.ffi tells whether readers build their rows here, and setting it switches between these
-- methods and the C ones.
local built = { read = read, rows = rows_with(rows_step), records = records_with(records_step) }
local c_methods = { read = c_read, rows = c_rows, records = c_records }
local on
local function switch(want)
    on = want and true or false
    for name, method in pairs(on and built or c_methods) do methods[name] = method end
end
switch(setting ~= "0" and setting ~= "off")
rawset(csv, "ffi", nil)
setmetatable(csv, {
    __index = function(_, key) if key == "ffi" then return on end end,
    __newindex = function(t, key, v)
        if key == "ffi" then switch(v) else rawset(t, key, v) end
    end,
})
