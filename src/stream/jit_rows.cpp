// Installs jit_rows.lua, the readers' row building under LuaJIT, embedded at build time.
#include "jit_rows.hpp"

#include <cstddef>
#include <type_traits>

#include "../module/csv.hpp"
#include "call_buffers.hpp"
#include "jit_rows_chunk.hpp"

namespace csv {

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
    static_assert(std::is_standard_layout_v<prepared_value> && std::is_standard_layout_v<prepared_view>,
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
