// Rows whose tables compiled Lua code builds under LuaJIT (jit_rows.lua, embedded at build time):
// the C side of their protocol and its installation.
//
// The Lua side reads a row in place in the handle's slot block while it holds the slot's lease
// (slot_lease tells it the lease and the count of slot changes it must still see), builds the
// table from the block's prepared values through the FFI, and ends the lease with
// give_back_in_place, or with give_back where that declines. prepare reads a row through the C
// API's steps where reading in place cannot (a source to call, a row whose end needs Lua). A
// nested read during a build, or a build an error abandoned, sends the reader's rows through the
// C API from then on (in_place.through_api).
#include "jit_rows.hpp"

#include <cstddef>
#include <type_traits>

#include "../module/csv.hpp"
#include "../module/collector_watch.hpp"
#include "call_buffers.hpp"
#include "handle_values.hpp"
#include "endpoint.hpp"
#include "rows.hpp"
#include "jit_rows_chunk.hpp"

namespace csv {

namespace {

// Hands the prepared row in `block` over to compiled Lua code: sets its view, and marks the
// handle as building a row until the block is given back.
void hand_over(csv_handle *h, buffer_block *block) noexcept {
    const record_buffers &b = block->record;
    const kind_groups &g = block->groups;
    const bool grouped = g.order != nullptr && !g.mixed;
    // Grouped values' texts count from the record (always in the block's `text`), the others'
    // from the unescaped texts.
    const char *origin = g.order != nullptr ? b.text.data : b.unescaped.data;
    block->view = {b.values.data, origin, &h->reader.shared_row_version, block, h,
                   b.values.size, grouped ? b.order.data : nullptr, g.numbers, g.texts};
    h->in_place.building = true;
}

// Returns a prepared row in `block` to the Lua side: the number of values; the address of their
// view (a prepared_view) as a number, which compiled code turns into a pointer (it cannot turn a
// light userdata into one), every user-space address being below 2^53; the block's lease at
// `lease_index`; the missing value; then for rows the shared table and whether rows may differ
// in width, for records the header's names.  [-0, +(4|5|6), m]
int push_prepared(lua_State *L, csv_handle *h, delivery how, buffer_block *block,
                  int lease_index) {
    const record_buffers &b = block->record;
    hand_over(h, block);
    lua_pushinteger(L, static_cast<lua_Integer>(b.values.size));
    lua_pushnumber(L, static_cast<lua_Number>(reinterpret_cast<uintptr_t>(&block->view)));
    lua_pushvalue(L, lease_index);
    if (h->missing_ref != LUA_NOREF) push_value(L, h, h->missing_ref);
    else push_whole_number(L, 0);
    if (how == delivery::read) return 4;
    // Lua code run while the rows() table is made reads into blocks of its own.
    if (how == delivery::rows) {
        push_row_table(L, h, static_cast<int>(b.values.size));
        lua_pushboolean(L, h->reader.rules.ragged);
        return 6;
    }
    push_value(L, h, h->names_ref);
    return 5;
}

}  // namespace

extern "C" double next_row_in_place(csv_handle *h, size_t slot_changes) noexcept {
    buffer_block *b = h->leases.free_block;
    const in_place_rows &state = h->in_place;
    if (b == nullptr || state.building || state.through_api || state.slot_changes != slot_changes ||
        h->closed || h->in_source_or_sink || h->reader.skip_failed ||
        state.deferred != nullptr || h->endpoint->calls_lua ||
        h->leases.calls_unwatched + 1 >= collector_watch_interval)
        return 0;
    ++h->leases.calls_unwatched;
    h->leases.free_block = nullptr;  // taken, as take_buffers takes it: the slot keeps its lease
    ++h->leases.calls;
    row_read r = no_row_yet();
    take_prepared(nullptr, h, b, r);
    if (r.result == row_result::row && !growth_due(b)) {
        hand_over(h, b);
        return static_cast<double>(reinterpret_cast<uintptr_t>(&b->view));
    }
    b->deferred = r;
    h->in_place.deferred = b;
    return 0;
}

// prepare(h, how): the next row as read_row reads it (`how` 0: read, 1: rows, 2: records), left
// as prepared values in the call's block for compiled Lua code to build the table from, or the
// end of the row that next_row_in_place read and left to it. Returns what push_prepared pushes,
// or false and what the C method returns (through_api);
// the caller keeps the lease until the table is built, then ends it with give_back_in_place, or
// with give_back where that declines. Anything but a row ends as read_row ends it.
//  [-0, +(0|2|4|5|6), e]
int reader_prepare(lua_State *L) {
    auto *h = static_cast<csv_handle *>(luaL_checkudata(L, 1, reader_type));
    const auto how = static_cast<delivery>(lua_tointeger(L, 2));
    if (h->in_place.building) {
        // A finaliser reading the reader while a row of it is built, or a build that an error
        // abandoned: Lua code that runs inside rows is slow in compiled Lua (every allocation
        // may run it), so the reader's rows go through the C API from now on.
        h->in_place.through_api = true;
        h->in_place.building = false;
    }
    if (h->in_place.through_api) {
        int results = read_row(L, h, 1, how);
        lua_pushboolean(L, 0);  // false, then what the C method returns
        lua_insert(L, -(results + 1));
        return results + 1;
    }
    buffer_block *block;
    row_read taken;
    if (h->in_place.deferred != nullptr) {
        // The block is the slot's, taken by next_row_in_place: the slot holds its lease.
        block = h->in_place.deferred;
        h->in_place.deferred = nullptr;
        push_value(L, h, h->leases.lease_slot);  // lease
        taken = block->deferred;
    } else {
        int results;
        if (row_refused(L, h, how, results)) return results;
        block = take_buffers(L, h);  // lease
        taken = no_row_yet();
        if (h->closed)  // by a finaliser run while leasing
            taken.result = row_result::end;
        else
            take_prepared(L, h, block, taken);
    }
    const int lease_index = lua_gettop(L);
    row_result r = finish_row(L, h, block, taken);
    if (r != row_result::row) {
        give_back(L, h, block, lease_index);
        return undelivered(L, how, r, taken.failure);
    }
    return push_prepared(L, h, how, block, lease_index);
}

// give_back(h, lease, view address): ends the lease of a prepared row's block once its table is
// built, where give_back_in_place declined.  [-0, +0, -]
int reader_give_back(lua_State *L) {
    auto *h = static_cast<csv_handle *>(lua_touserdata(L, 1));
    auto *view = reinterpret_cast<prepared_view *>(static_cast<uintptr_t>(lua_tonumber(L, 3)));
    if (h != nullptr && view != nullptr && view->handle == h) {
        h->in_place.building = false;
        give_back(L, h, view->block, 2);
    }
    return 0;
}

// slot_lease(h): the lease in the handle's slot and the handle's count of slot changes. A row
// read in place is in the slot's block: the Lua side keeps this lease, so that no other call
// takes the block while the table is built, and reads in place only while the count stays.
//  [-0, +2, -]
int reader_slot_lease(lua_State *L) {
    auto *h = static_cast<csv_handle *>(lua_touserdata(L, 1));
    push_value(L, h, h->leases.lease_slot);
    lua_pushnumber(L, static_cast<lua_Number>(h->in_place.slot_changes));
    return 2;
}

extern "C" int give_back_in_place(prepared_view *view) noexcept {
    csv_handle *h = view->handle;
    buffer_block *b = view->block;
    const call_leases &leases = h->leases;
    if (h->closed || b != leases.slot_block || leases.free_block != nullptr ||
        leases.lease_slot == LUA_NOREF)
        return 0;
    if (h->leases.calls > 0) --h->leases.calls;
    h->leases.free_block = b;
    h->in_place.building = false;
    return 1;
}

// Only a Lua 5.1 module can be loaded by LuaJIT.
#if LUA_VERSION_NUM == 501

namespace {

// rows_with(make_step) and records_with(make_step): the method rows or records that checks its
// reader as the C method does, then returns make_step(reader).  [-1, +1, m]
int rows_with(lua_State *L) {
    lua_settop(L, 1);
    lua_pushcclosure(L, reader_rows, 1);
    return 1;
}

int records_with(lua_State *L) {
    lua_settop(L, 1);
    lua_pushcclosure(L, reader_records, 1);
    return 1;
}

// The layout of what jit_rows.lua reads through the FFI, which it declares again: a table of sizes,
// offsets and value kinds by name ("view.text"), for the chunk to hold its declarations against.
//  [-0, +1, m]
void push_layout(lua_State *L) {
    static_assert(std::is_standard_layout_v<prepared_value> &&
                      std::is_standard_layout_v<prepared_view>,
                  "the FFI reads these as C structs");
    struct entry {
        const char *name;
        size_t value;
    };
#define CSV_AT(type, member) {#type "." #member, offsetof(prepared_##type, member)}
    const entry entries[] = {
        {"value.size", sizeof(prepared_value)},
        CSV_AT(value, len_and_kind),
        {"view.size", sizeof(prepared_view)},
        CSV_AT(view, values), CSV_AT(view, text), CSV_AT(view, shared_row_version),
        CSV_AT(view, block), CSV_AT(view, handle), CSV_AT(view, count), CSV_AT(view, order),
        CSV_AT(view, numbers), CSV_AT(view, texts),
        {"kind.text", size_t(value_kind::text)}, {"kind.number", size_t(value_kind::number)},
        {"kind.integer", size_t(value_kind::integer)},
        {"kind.missing", size_t(value_kind::missing)},
    };
#undef CSV_AT
    lua_createtable(L, 0, static_cast<int>(sizeof entries / sizeof entries[0]));
    for (const entry &e : entries) {
        lua_pushnumber(L, static_cast<lua_Number>(e.value));
        lua_setfield(L, -2, e.name);
    }
}

}  // namespace

void install_jit_rows(lua_State *L) {
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "ffi");
    if (luaL_loadbuffer(L, jit_rows_chunk, sizeof jit_rows_chunk - 1, "=csv.jit_rows") != 0) {
        lua_pop(L, 1);
        return;
    }
    lua_pushvalue(L, -2);
    luaL_getmetatable(L, reader_type);
    lua_pushcfunction(L, reader_prepare);
    lua_pushcfunction(L, reader_give_back);
    lua_pushlightuserdata(L, reinterpret_cast<void *>(&give_back_in_place));
    lua_pushcfunction(L, rows_with);
    lua_pushcfunction(L, records_with);
    lua_pushlightuserdata(L, reinterpret_cast<void *>(&next_row_in_place));
    lua_pushcfunction(L, reader_slot_lease);
    push_layout(L);
    // A chunk that fails (no memory) leaves the C methods in place; one that finds the layouts
    // differ returns why, and loading the module fails with it.
    if (lua_pcall(L, 10, 1, 0) != 0 || !lua_isstring(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_error(L);
}

#else

void install_jit_rows(lua_State *L) {
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "ffi");
}

#endif

}  // namespace csv
