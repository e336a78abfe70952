// The Lua API as the module uses it: it is written against the 5.1 API, and this header supplies
// what 5.2, 5.3 and 5.4 renamed or removed, and their integer subtype. What differs in behaviour
// rather than in name stays beside the code it concerns: __close (csv.cpp), the io library's file
// record (endpoint.cpp), the collector's counters (collector_watch.*) and LuaJIT's rows
// (jit_rows.cpp).
#pragma once

#include <cstdint>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#if LUA_VERSION_NUM >= 502
#define lua_objlen(L, i) lua_rawlen(L, (i))
#define luaL_register_methods(L, l) luaL_setfuncs(L, (l), 0)
#else
#define luaL_register_methods(L, l) luaL_register(L, nullptr, (l))
#endif

namespace csv {

// Pushes the user value of the full userdata at `index` (5.1's environment).  [-0, +1, -]
inline void push_user_value(lua_State *L, int index) {
#if LUA_VERSION_NUM >= 504
    lua_getiuservalue(L, index, 1);
#elif LUA_VERSION_NUM >= 502
    lua_getuservalue(L, index);
#else
    lua_getfenv(L, index);
#endif
}

// Pops a table into the user value of the full userdata at `index`.  [-1, +0, -]
inline void set_user_value(lua_State *L, int index) {
#if LUA_VERSION_NUM >= 504
    lua_setiuservalue(L, index, 1);
#elif LUA_VERSION_NUM >= 502
    lua_setuservalue(L, index);
#else
    lua_setfenv(L, index);
#endif
}

// 5.3 and later have integers beside floats: integral text reads as an integer, and tostring
// writes a float that looks integral with ".0".
constexpr bool lua_has_integers = LUA_VERSION_NUM >= 503;

// Fills the table `package.loaded[name]` (made if absent) with `funcs`, sets the global `name`
// to it, and leaves it on the stack, as 5.1's luaL_register does.  [-0, +1, m]
inline void register_library(lua_State *L, const char *name, const luaL_Reg *funcs) {
#if LUA_VERSION_NUM >= 502
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, -1, name);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, name);
    }
    lua_remove(L, -2);
    luaL_setfuncs(L, funcs, 0);
    lua_pushvalue(L, -1);
    lua_setglobal(L, name);
#else
    luaL_register(L, name, funcs);
#endif
}

// The value of the number at `index` when it is an integer subtype.  [-0, +0, -]
inline bool integer_value(lua_State *L, int index, int64_t &out) {
#if LUA_VERSION_NUM >= 503
    if (!lua_isinteger(L, index)) return false;
    out = static_cast<int64_t>(lua_tointeger(L, index));
    return true;
#else
    (void)L, (void)index, (void)out;
    return false;
#endif
}

// Pushes a number read from text: an integer when the text is integral and this Lua has them.
//  [-0, +1, -]
inline void push_read_number(lua_State *L, double value, bool integral, int64_t integer) {
#if LUA_VERSION_NUM >= 503
    if (integral) {
        lua_pushinteger(L, static_cast<lua_Integer>(integer));
        return;
    }
#else
    (void)integral, (void)integer;
#endif
    lua_pushnumber(L, value);
}

// Pushes a whole number: an integer where this Lua has them.  [-0, +1, -]
inline void push_whole_number(lua_State *L, int64_t value) {
    push_read_number(L, static_cast<double>(value), true, value);
}

}  // namespace csv
