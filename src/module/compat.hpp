// The one place where Lua versions differ. The module is written against the 5.1 API; this header
// supplies what 5.2, 5.3 and 5.4 renamed or removed.
#pragma once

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

// Fills the table `package.loaded[name]` (made if absent) with `funcs`, sets the global `name`
// to it, and leaves it on the stack, as 5.1's luaL_register does.  [-0, +1, m]
inline void register_library(lua_State *L, const char *name, const luaL_Reg *funcs) {
#if LUA_VERSION_NUM >= 502
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_getfield(L, -1, name) != LUA_TTABLE) {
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

}  // namespace csv
