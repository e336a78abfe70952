// Installs jit_rows.lua, the readers' row building under LuaJIT, embedded at build time.
#include "jit_rows.hpp"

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
    // A chunk that fails (no memory) leaves the C methods in place.
    if (lua_pcall(L, 9, 0, 0) != 0) lua_pop(L, 1);
}

#else

void install_jit_rows(lua_State *L) {
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "ffi");
}

#endif

}  // namespace csv
